/*
 * Prints warnings about settings that parse but are doubtful, changing none of them and leaving
 * the run to go on.
 */
#include "driver/Config.h"

#include <cmath>

void Config::WarnAboutValues(FILE* err) const {
  for (const std::string& arg : skipped) {
    std::fprintf(err, "warning: unknown %s %s skipped\n", arg[0] == '-' ? "option" : "argument", arg.c_str());
  }
  // Tested first because infinity would pass the sign test below, while NaN would be reported as
  // merely not positive.
  if (!std::isfinite(gradientstep)) {
    std::fprintf(err, "warning: -gradientstep %g is not a finite number\n", gradientstep);
  } else if (!(gradientstep > 0.0)) {
    std::fprintf(err, "warning: -gradientstep %g is not a positive number\n", gradientstep);
  }
  if (nbpiter < 1) std::fprintf(err, "warning: -nbpiter %d runs no propagation\n", nbpiter);
  if (niter < 1) std::fprintf(err, "warning: -niter %d still runs one iteration\n", niter);
  // A negative l2_edge falls back to l2: with -1 and 0.5 the strength is 0.5, so no warning.
  if (edge_homophily != 0.0 && (l2_edge >= 0.0 ? l2_edge : l2) == 0.0) {
    std::fprintf(err, "warning: -edgeprior homophily:%g does nothing: the edge weights have no prior"
                 " (-l2edge or -l2)\n", edge_homophily);
  }
}
