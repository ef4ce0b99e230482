/*
 * Builds the list of prior settings to try and words a setting as options. Infinity stands for an
 * edge strength that is off, in the grid and in the text alike.
 */
#include "driver/SettingGrid.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const double kOff = std::numeric_limits<double>::infinity();

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

}  // namespace

std::vector<PriorSetting> CvGrid(const PinnedSetting& pinned) {
  const std::vector<PriorSetting> points = {
      {0.1, 0.1, 0.0}, {1.0, kOff, 0.0}, {1.0, 1.0, 0.0}, {0.1, 1.0, 1.0}, {0.1, 1.0, 2.0},
  };
  std::vector<PriorSetting> grid;
  for (PriorSetting point : points) {
    if (pinned.node) point.l2_node = pinned.value.l2_node;
    if (pinned.edge) point.l2_edge = pinned.value.l2_edge;
    if (pinned.homophily) point.homophily = pinned.value.homophily;
    // A centre does nothing to a frozen block.
    if (std::isinf(point.l2_edge)) point.homophily = 0.0;
    // Pinning the edge strength to off leaves two of the five points, node strengths 0.1 and 1, as
    // the homophily values are zeroed first. The first of equal points stays, which keeps the
    // order.
    bool seen = false;
    for (const PriorSetting& kept : grid) seen = seen || kept == point;
    if (!seen) grid.push_back(point);
  }
  return grid;
}

std::string DescribeSetting(const PriorSetting& setting) {
  return "-l2node " + Number(setting.l2_node) + " -l2edge " +
         (std::isinf(setting.l2_edge) ? std::string("off") : Number(setting.l2_edge)) + " -edgeprior homophily:" +
         Number(setting.homophily);
}

