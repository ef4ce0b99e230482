/*
 * Gathers a trained model's sizes, options, dictionaries and weights into one archive value. The
 * sizes come from the model's layout, not from the data set, so they match the weights stored
 * beside them.
 */
#include "driver/TrainedArchive.h"

#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "model/CRFModel.h"

ModelArchive TrainedArchive(const Config& config, const CRFModel& model, const GlobalDataSet& dicts) {
  ModelArchive archive;
  archive.num_label = model.layout.num_label;
  archive.num_attrib_type = model.layout.num_attrib_type;
  archive.num_edge_type = model.layout.num_edge_type;
  archive.hasvalue = config.hasvalue;
  archive.nbpiter = config.nbpiter;
  archive.score = config.score;
  archive.preset = config.preset;
  // The setting fields are filled only together with has_setting, so a reader must test that flag
  // first.
  if (config.cv_chose) {
    archive.has_setting = true;
    archive.setting_l2node = config.l2_node;
    archive.setting_l2edge = config.l2_edge;
    archive.setting_homophily = config.edge_homophily;
    archive.setting_niter = config.niter;
  }
  archive.label_dict = dicts.label_dict;
  archive.attrib_dict = dicts.attrib_dict;
  archive.edge_type_dict = dicts.edge_type_dict;
  archive.weights.assign(model.weights, model.weights + model.num_param());
  return archive;
}
