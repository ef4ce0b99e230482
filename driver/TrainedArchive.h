#ifndef LANTHIX_DRIVER_TRAINEDARCHIVE_H
#define LANTHIX_DRIVER_TRAINEDARCHIVE_H

#include "model/ModelArchive.h"

class CRFModel;
class Config;
class GlobalDataSet;

// The model file's content after a training run under config: the
// model's sizes and weights, the dictionaries of the data it was trained
// on, the options that shape reading and decoding, and what
// cross-validation chose, when it did.
ModelArchive TrainedArchive(const Config& config, const CRFModel& model, const GlobalDataSet& dicts);

#endif
