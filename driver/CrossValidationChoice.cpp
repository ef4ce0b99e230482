/*
 * Translates between the run's config and the cross-validation: the prior's present values and
 * pins go in as a grid, and a successful choice comes back as plain config fields.
 */
#include "driver/CrossValidationChoice.h"

#include <cstdint>
#include <string>

#include "data/GlobalDataSet.h"
#include "data/NameCodec.h"
#include "driver/Config.h"
#include "driver/CrossValidation.h"

void ChooseByCrossValidation(Config* config, const GlobalDataSet& data, FILE* err) {
  PinnedSetting pinned;
  pinned.node = config->l2node_pinned;
  pinned.edge = config->l2edge_pinned;
  pinned.homophily = config->homophily_pinned;
  const TrainOptions given = config->GetTrainOptions();
  // A negative per-kind strength falls back to l2: with l2 at 1, an l2_node of -1 gives 1, while 0
  // stays 0.
  pinned.value.l2_node = config->l2_node >= 0.0 ? config->l2_node : config->l2;
  pinned.value.l2_edge = config->l2_edge >= 0.0 ? config->l2_edge : config->l2;
  pinned.value.homophily = config->edge_homophily;
  const int positive = config->positive_label;
  // An id outside the dictionary is shown as its number, since it has no key to look up.
  const std::string name = positive >= 0 && positive < data.label_dict.GetSize()
                               ? NameCodec::Encode(data.label_dict.GetKeyWithId(positive))
                               : std::to_string(positive);
  const CvChoice choice = CrossValidate(data, given, CvGrid(pinned), config->cv,
                                        static_cast<uint64_t>(config->seed), config->nthreads, name, err);
  if (!choice.chosen) return;
  // TrainShare builds its Trainer from config after this call, so the choice must be stored by
  // then.
  config->l2_node = choice.setting.l2_node;
  config->l2_edge = choice.setting.l2_edge;
  config->edge_homophily = choice.setting.homophily;
  config->niter = choice.niter;
  config->cv_chose = true;
}
