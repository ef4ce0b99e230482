/*
 * Decodes samples by max-product propagation and reports how well the labels match. For each
 * sample a graph is built, node potentials are computed and set on it, and propagation runs before
 * any belief is read. Evalute does this for the test set, with edges and triangles, and writes
 * predictions and probabilities to files; SelfEvaluate does it for the training set with edges
 * alone and only prints accuracies.
 */
#include <cstdio>
#include <vector>

#include "model/CRFModel.h"
#include "model/LabelType.h"
#include "model/OutputFile.h"

namespace {

const char kProbabilityFile[] = "probability.txt";

// Builds a graph of the sample's edges (and triangles, when asked), with no labels.
void BuildDecodingGraph(const DataSample* sample, int num_label, EdgeFactorFunction** edge_functions,
                        EdgeFactorFunction** triangle_functions, bool with_triangles,
                        FactorGraph* graph) {
  // Must match the number of factors added below, so triangles count only when they are added.
  const int factors = sample->num_edge + (with_triangles ? sample->num_triangle : 0);
  graph->InitGraph(sample->num_node, factors, num_label);
  for (const DataEdge* edge : sample->edges) graph->AddEdge(edge->from, edge->to, edge_functions[edge->type]);
  if (with_triangles) {
    for (const DataTriangle* t : sample->triangles) {
      graph->AddTriangle(t->first, t->second, t->third, triangle_functions[t->type]);
    }
  }
  graph->GenPropagateOrder();
  graph->ClearDataForMaxSum();
}

}  // namespace

// Only the pointers are kept: both objects must outlive the calls that read them.
void CRFModel::InitEvaluate(Config* config_in, DataSet* test_set_in) {
  config = config_in;
  test_set = test_set_in;
}

bool CRFModel::Evalute() {
  const int L = num_label;
  FILE* pred = OpenForWriting(config->predfile);
  if (pred == nullptr) return false;
  FILE* prob = OpenForWriting(kProbabilityFile);
  if (prob == nullptr) {
    // The prediction file is already open here and would leak on this return.
    std::fclose(pred);
    return false;
  }

  // The confusion table is indexed (prediction, truth). A test label the
  // training dictionary lacks (-1) counts in the total and is never correct,
  // but has no row or column.
  std::vector<int> confusion(static_cast<size_t>(L) * L);
  for (DataSample* sample : test_set->samples) {
    const int n = sample->num_node;
    FactorGraph graph;
    BuildDecodingGraph(sample, L, edge_functions, triangle_functions, true, &graph);
    ComputeNodePotentials(sample);
    SetNodePotentials(&graph);
    graph.MaxSumPropagation(config->nbpiter);

    std::vector<int> prediction(n);
    std::vector<std::vector<double>> belief(L, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
      const int truth = sample->nodes[i]->label;
      double sum = 0.0;
      // Stays -1 when no label passes the type test against the true label; such a node is then
      // left out of the confusion table.
      int best = -1;
      for (int y = 0; y < L; ++y) {
        belief[y][i] = MaxProductValue(graph.var_nodes[i], y);
        sum += belief[y][i];
        if (!same_type_label(L, y, truth)) continue;
        if (best < 0 || belief[y][i] > belief[best][i]) best = y;
      }
      prediction[i] = best;
      // Divided only after the choice, by the sum over all labels, including those the type test
      // ruled out, so a row of probabilities covers every label.
      for (int y = 0; y < L; ++y) belief[y][i] /= sum;
    }

    // The table is cleared for each sample, so the figures printed below are per sample, not
    // running totals.
    std::fill(confusion.begin(), confusion.end(), 0);
    int correct = 0;
    for (int i = 0; i < n; ++i) {
      const int truth = sample->nodes[i]->label;
      if (prediction[i] == truth) ++correct;
      if (truth >= 0 && prediction[i] >= 0) ++confusion[prediction[i] * L + truth];
    }
    std::printf("Accuracy %4d / %4d : %.6lf\n", correct, n, static_cast<double>(correct) / n);
    for (int y = 0; y < L; ++y) {
      int predicted = 0, actual = 0;
      for (int k = 0; k < L; ++k) {
        // Row y sums to the nodes predicted as y, column y to those that truly are y. With rows
        // (3, 1) and (2, 4), label 0 has 4 predicted and 5 actual: precision 0.75, recall 0.6, F1
        // 0.6667.
        predicted += confusion[y * L + k];
        actual += confusion[k * L + y];
      }
      // Held as a double so that the divisions below are not integer divisions.
      const double hit = confusion[y * L + y];
      const double precision = hit / predicted;
      const double recall = hit / actual;
      const double f1 = 2 * precision * recall / (precision + recall);
      std::printf("%d   %.4lf   %.4lf   %.4lf\n", y, precision, recall, f1);
    }

    for (int i = 0; i < n; ++i) {
      // These nodes still get a full row of L entries, which keeps row i of a sample in step with
      // node i and with the prediction file.
      if (sample->nodes[i]->label_kind == 0) {
        for (int y = 0; y < L; ++y) std::fputs("-1 ", prob);
      } else {
        for (int y = 0; y < L; ++y) std::fprintf(prob, "%.4lf ", belief[y][i]);
      }
      std::fputs("\n", prob);
    }
    for (int i = 0; i < n; ++i) std::fprintf(pred, "%d\n", prediction[i]);
  }
  // Both files are closed before the results are combined; closing them inside the && would skip
  // the second when the first fails.
  const bool prob_ok = CloseWritten(prob, kProbabilityFile);
  const bool pred_ok = CloseWritten(pred, config->predfile);
  return prob_ok && pred_ok;
}

void CRFModel::SelfEvaluate() {
  int all_correct = 0, all_total = 0;
  for (int s = 0; s < num_sample; ++s) {
    DataSample* sample = train_set->samples[s];
    // Works on the model's graph in place, not on a local one as Evalute does.
    FactorGraph* graph = &graphs[s];
    // The model's own graph keeps this edge-only form afterwards.
    BuildDecodingGraph(sample, num_label, edge_functions, triangle_functions, false, graph);
    ComputeNodePotentials(sample);
    SetNodePotentials(graph);
    graph->MaxSumPropagation(config->nbpiter);
    int correct = 0;
    for (int i = 0; i < sample->num_node; ++i) {
      int best = 0;
      for (int y = 1; y < num_label; ++y) {
        // The strict comparison leaves ties with the lower label. Unlike in Evalute, every label
        // competes, whatever its type.
        if (MaxProductValue(graph->var_nodes[i], y) > MaxProductValue(graph->var_nodes[i], best)) best = y;
      }
      if (best == sample->nodes[i]->label) ++correct;
    }
    const int total = sample->num_node;
    std::printf("Accuracy %4d / %4d : %.6lf\n", correct, total, static_cast<double>(correct) / total);
    all_correct += correct;
    all_total += total;
  }
  // Weighted by nodes, not a mean of the sample accuracies: 1 of 2 and 8 of 8 give 9 / 10 = 0.9,
  // not 0.75.
  std::printf("Overall Accuracy %4d / %4d : %.6lf\n", all_correct, all_total,
              static_cast<double>(all_correct) / all_total);
}
