#ifndef LANTHIX_DRIVER_CROSSVALIDATIONCHOICE_H
#define LANTHIX_DRIVER_CROSSVALIDATIONCHOICE_H

#include <cstdio>

class Config;
class GlobalDataSet;

// Cross-validation's choice of the prior and niter over data (see
// CrossValidate), into config, which then records it (cv_chose); the parts
// of the prior the options pinned are kept. The options stay as given when
// it cannot choose. The table of settings and the choice go to err.
void ChooseByCrossValidation(Config* config, const GlobalDataSet& data, FILE* err);

#endif
