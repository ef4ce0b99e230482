#ifndef LANTHIX_DATA_DATATRIANGLE_H
#define LANTHIX_DATA_DATATRIANGLE_H

// A three-way factor over three node positions of a sample; type is the
// triangle kind, 0, 1 or 2.
class DataTriangle {
 public:
  int first = 0;
  int second = 0;
  int third = 0;
  int type = 0;

  int GetSize() const { return 16; }
};

#endif
