/*
 * Runs a prediction from the checked file names to the exit status. Predict loads the model
 * archive, reads the test file through the archive's dictionaries and sets up potentials over the
 * archived weights. WriteResultsTable then runs the predictor, whose results pass one by one
 * through TableSink into the table and the report. The report is printed only once the table has
 * been committed, so a failed table leaves no report behind.
 */
#include "driver/Predict.h"

#include <cstdio>

#include "data/GlobalDataSet.h"
#include "driver/Config.h"
#include "driver/PredictionReport.h"
#include "driver/OutputPlan.h"
#include "driver/ResultsTable.h"
#include "model/BatchPredictor.h"
#include "model/ModelArchive.h"
#include "model/WeightLayout.h"

namespace {

// The rows of the results table and the report, from each prediction.
class TableSink final : public PredictionSink {
 public:
  // Both pointers are borrowed and must outlive the sink; report may be null, table may not.
  TableSink(ResultsTable* table, PredictionReport* report) : table_(table), report_(report) {}
  bool Predicted(const SamplePrediction& prediction) override {
    table_->Add(prediction);
    if (report_ != nullptr) report_->Add(prediction);
    return true;
  }

 private:
  ResultsTable* table_;
  PredictionReport* report_;
};

}  // namespace

// Opens the table before the predictor runs, so a failure there costs no inference. A null report
// is allowed, and source is the file named in the message about unsound beliefs, with path in its
// place when it is empty.
bool WriteResultsTable(const std::string& path, const MappingDict& labels, const Potentials& potentials,
                       const std::vector<DataSample*>& samples, PassLimits limits, ScoreBy score, FactorGraph* graphs,
                       int nthreads, PredictionReport* report, const std::string& source) {
  ResultsTable table(path, labels);
  if (!table.Open()) return false;
  TableSink sink(&table, report);
  BatchPredictor predictor(potentials, score, limits, nthreads);
  if (predictor.Run(samples, graphs, &sink) == BatchPredictor::Outcome::kUnsound) {
    std::fprintf(stderr, "%s: sample %d, node %d: its beliefs are not finite numbers (its potentials or messages "
                 "leave the range of a double); nothing is written\n",
                 (source.empty() ? path : source).c_str(), predictor.unsound_sample(), predictor.unsound_node());
    return false;
  }
  // Reached only when the beliefs were sound; the unsound case above returns without a commit.
  return table.Commit();
}

namespace {

// Silent when nothing was left out; otherwise a warning only, and the run goes on.
void ReportUnseen(const std::string& path, const SampleReader::Unseen& unseen) {
  if (unseen.attributes == 0 && unseen.edges == 0) return;
  std::fprintf(stderr,
               "%s: left out what the model does not know: %lld attribute tokens (%lld names), "
               "%lld edges (%lld type names)\n",
               path.c_str(), unseen.attributes, unseen.attribute_names, unseen.edges, unseen.edge_type_names);
}

}  // namespace

int Predict(const Config& config) {
  // No run lock: the one output is written beside its target under a name
  // of this process's own and renamed over it, and the files the lock
  // guards, a training run's dict.txt and probability_lp.txt, are not
  // touched.
  OutputPlan plan;
  plan.Input("-modelfile", config.modelfile);
  plan.Input("-testfile", config.testfile);
  // The Dash given here must match the one in the RouteOf call that picks the report's stream
  // below, or the two could take predfile differently.
  plan.Output("-predfile", config.predfile, AtomicFile::Dash::kStandardOutput);
  if (const int status = plan.Check()) return status;
  plan.RemoveStaleTemporaries();
  ModelArchive archive;
  if (!archive.Load(config.modelfile)) return 1;
  // Label id 1 is the positive one unless -positive names another; a name the model's dictionary
  // lacks comes back negative and ends the run as a usage error.
  int positive = 1;
  if (!config.positive.empty()) {
    positive = archive.label_dict.GetIdConst(config.positive);
    if (positive < 0) {
      std::fprintf(stderr, "-positive %s: %s has no such label\n", config.positive.c_str(),
                   config.modelfile.c_str());
      return 2;
    }
  }
  // The archive's value holds unless the command line gave the option. The given flag decides, not
  // the value, because the Config field has a default of its own: with 20 in the archive and no
  // option, nbpiter is 20 whatever config.nbpiter holds.
  const int nbpiter = config.nbpiter_given ? config.nbpiter : archive.nbpiter;
  const bool hasvalue = config.hasvalue_given ? config.hasvalue : archive.hasvalue;
  const ScoreBy score = config.score_given ? config.score : archive.score;
  GlobalDataSet test;
  SampleReader::Unseen unseen;
  if (!test.LoadPredictionData(config.testfile, hasvalue, archive.label_dict, archive.attrib_dict,
                               archive.edge_type_dict, &unseen, {config.max_line})) {
    return 1;
  }
  ReportUnseen(config.testfile, unseen);

  WeightLayout layout;
  // The layout takes its sizes from the archive, as the weights do, and must be built before Init
  // receives it.
  layout.Build(archive.num_label, archive.num_attrib_type, archive.num_edge_type);
  Potentials potentials;
  potentials.Init(&layout, archive.weights.data());
  PredictionReport report(archive.label_dict, positive);
  // Unlike nbpiter, the tolerance comes from this run's configuration and not from the archive.
  const PassLimits limits{nbpiter, config.GetTrainOptions().bp_tolerance};
  // A CSV table holds the table alone: where it is standard output (a link
  // such as x.csv to /dev/stdout), the report goes to standard error.
  const bool csv_on_stdout =
      ResultsTable::FormatOf(config.predfile) == ResultsTable::Format::kCsv &&
      AtomicFile::RouteOf(config.predfile, AtomicFile::Dash::kStandardOutput) == AtomicFile::Route::kStandardOutput;
  if (!WriteResultsTable(config.predfile, archive.label_dict, potentials, test.samples, limits, score,
                         nullptr, config.nthreads, &report, config.testfile)) {
    return 1;
  }
  // Without true labels in the test data there is nothing to measure the predictions against, so
  // no report appears and the run still succeeds.
  if (report.has_truth()) report.Print(csv_on_stdout ? stderr : stdout);
  return 0;
}
