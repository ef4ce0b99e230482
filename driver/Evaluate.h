#ifndef LANTHIX_DRIVER_EVALUATE_H
#define LANTHIX_DRIVER_EVALUATE_H

class Config;
class CRFModel;
class GlobalDataSet;

// Evaluates a set-up model on config->testfile, read through the
// dictionaries of train_data. Returns 0, or 1 when a file failed (the
// message is already on stderr).
int MakeEvaluate(Config* config, GlobalDataSet* train_data, CRFModel* model);

#endif
