#ifndef LANTHIX_DRIVER_ESTIMATE_H
#define LANTHIX_DRIVER_ESTIMATE_H

class Cluster;
class Config;

// The training run. Returns the process exit status: 0, 1 when an input or
// output file failed (the message is already on stderr), or 2 for outputs
// that name an input or one another, or an unknown -positive. With a cluster
// of several processes every process calls it: process 0 reads the file and
// hands out the shares, and the status is the same on every process.
int Estimate(Config* config, Cluster* cluster = nullptr);

#endif
