#ifndef LANTHIX_DATA_DATAEDGE_H
#define LANTHIX_DATA_DATAEDGE_H

// A pairwise factor between the nodes at positions from and to of a sample.
class DataEdge {
 public:
  int from = 0;
  int to = 0;
  int type = 0;

  int GetSize() const { return 12; }
};

#endif
