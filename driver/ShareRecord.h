#ifndef LANTHIX_DRIVER_SHARERECORD_H
#define LANTHIX_DRIVER_SHARERECORD_H

class DataSet;
class GlobalDataSet;

// A worker's share as it travels in the job buffer: the share record, then
// the supplement right after it.
//
// Record: the sample count, num_label, num_attrib_type, num_edge_type; per
// sample num_node, num_edge, its nodes (label, attribute count, id/value
// pairs) and its edges (from, to, type).
// Supplement, which the record has no room for: per sample the label_kind of
// every node, the triangle count and each triangle (first, second, third,
// type). All ints, in the job buffer's packing.

// The job buffer's packing: values without alignment or separators in the
// machine's byte order, 4-byte ints and 8-byte IEEE doubles. Each call
// advances the caller's offset past the value; offsets are 64-bit, since a
// share may pass 2 GiB.
void WriteInt(char* buffer, long long& offset, int value);
void WriteDouble(char* buffer, long long& offset, double value);
int ReadInt(const char* buffer, long long& offset);
double ReadDouble(const char* buffer, long long& offset);

// Bytes the supplement of samples [begin, end) takes.
long long GetSupplementSize(const GlobalDataSet* global_set, int begin, int end);

// Writes the record, then the supplement, of samples [begin, end) from
// offset 0 (refreshing their counts first). Returns the bytes written; the
// buffer must hold the samples' GetSize, their supplement and 16 bytes more.
long long WriteShare(char* buffer, const GlobalDataSet* global_set, int begin, int end);

// Rebuilds a share: its samples go into global_set (which owns them and
// takes the header's sizes), and the result is a DataSet over all of them.
// Null when the bytes do not hold a whole share; global_set is then empty.
DataSet* ReadShare(const char* buffer, long long length, GlobalDataSet* global_set);

#endif
