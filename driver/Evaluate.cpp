/*
 * Runs a trained model over the test file on process 0, other processes returning 0 at once. The
 * file is read through the training dictionaries, so its ids mean what the model's do, and the
 * evaluator hands its results to a report.
 */
#include "driver/Evaluate.h"

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/EvaluationReport.h"
#include "model/CRFModel.h"
#include "model/Evaluator.h"

int MakeEvaluate(Config* config, GlobalDataSet* train_data, CRFModel* model) {
  if (config->proc_id != 0) return 0;
  GlobalDataSet test_data;
  if (!test_data.LoadDataWithDict(config->testfile, config->hasvalue, train_data->label_dict,
                                  train_data->attrib_dict, train_data->edge_type_dict)) {
    return 1;
  }
  DataSet test_set;
  // Only pointers are copied: both sets name the same samples.
  test_set.samples = test_data.samples;
  test_set.num_sample = static_cast<int>(test_data.samples.size());
  test_set.num_edge_type = test_data.num_edge_type;
  test_set.num_attrib_type = test_data.num_attrib_type;
  test_set.num_label = test_data.num_label;
  for (DataSample* sample : test_set.samples) sample->RefreshCounts();

  EvaluationReport report(config->predfile);
  // Opened before inference, so a file that cannot be opened costs no evaluation.
  if (!report.Open()) return 1;
  Evaluator(model->potentials).Evaluate(test_set, config->nbpiter, &report);
  return report.Close() ? 0 : 1;
}
