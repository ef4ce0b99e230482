/*
 * Decodes samples one after another into a sink, all with one predictor and one thread team, and
 * stops at the first unsound node or sink failure.
 */
#include "model/BatchPredictor.h"

#include "graph/WorkTeam.h"

BatchPredictor::Outcome BatchPredictor::Run(const std::vector<DataSample*>& samples, FactorGraph* graphs,
                                            PredictionSink* sink) {
  Predictor predictor(potentials_, score_);
  SamplePrediction prediction;
  WorkTeam team(WorkTeam::Useful(WorkTeam::SizeFor(nthreads_)));
  for (size_t s = 0; s < samples.size(); ++s) {
    FactorGraph fresh;
    FactorGraph* graph = graphs != nullptr ? &graphs[s] : &fresh;
    graph->SetTeam(&team);
    predictor.Predict(*samples[s], static_cast<int>(s), limits_, graphs != nullptr, graph, &prediction);
    // The team ends with this call while the caller's graphs live on, so the pointer is taken back
    // before any return.
    graph->SetTeam(nullptr);
    if (prediction.unsound_node >= 0) {
      unsound_sample_ = static_cast<int>(s);
      unsound_node_ = prediction.unsound_node;
      return Outcome::kUnsound;
    }
    if (!sink->Predicted(prediction)) return Outcome::kSinkFailed;
  }
  return Outcome::kDone;
}
