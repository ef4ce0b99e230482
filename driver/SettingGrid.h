#ifndef LANTHIX_DRIVER_SETTINGGRID_H
#define LANTHIX_DRIVER_SETTINGGRID_H

#include <string>
#include <vector>

// One point of the grid: the prior's strengths and centre. An infinite
// edge strength is the graph turned off (see Prior).
struct PriorSetting {
  double l2_node = 0.0;
  double l2_edge = 0.0;
  double homophily = 0.0;

  bool operator==(const PriorSetting& other) const {
    return l2_node == other.l2_node && l2_edge == other.l2_edge && homophily == other.homophily;
  }
};

// The parts of the setting the command line fixed: the grid keeps them.
struct PinnedSetting {
  bool node = false, edge = false, homophily = false;
  PriorSetting value;
};

// The grid of the cross-validation's settings, in the order that breaks ties: first the recommended strength
// (0.1 over every weight), which the others must beat; then the graph off
// (node strength 1), a strength of 1 over both blocks, and the edge prior
// centred on equal labels (edge strength 1, two leans). Pinned parts replace the
// grid's, and the points that then repeat are dropped.
std::vector<PriorSetting> CvGrid(const PinnedSetting& pinned);

// A setting as the options that give it: "-l2node 0.1 -l2edge off
// -edgeprior homophily:0", numbers in %g.
std::string DescribeSetting(const PriorSetting& setting);

#endif
