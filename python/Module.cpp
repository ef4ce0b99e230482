// The Python module lanthix._core: the core's training and prediction over
// arrays, for the package lanthix (python/lanthix), which gives them their
// scikit-learn face. Arrays come in the dtypes below (the package converts
// what it must) and are read in place; predictions are written straight
// into the arrays returned. Training and prediction let other Python
// threads run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "python/ArrayGraphs.h"
#include "python/FittedModel.h"
#include "python/KeywordOptions.h"

namespace py = pybind11;

namespace {

// Contiguous and in row order, so the core can index the raw pointer. With forcecast, an array of
// another dtype or layout is converted into a new one instead of being refused.
template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// A 1-D array of n entries, or null for None.
template <class T>
const T* Optional(const py::object& object, py::ssize_t n, const char* argument) {
  if (object.is_none()) return nullptr;
  const auto array = object.cast<Array<T>>();
  // These arrays are later indexed by node or by edge without a bound of their own, so the length
  // must match exactly: 5 nodes need 5 truths, with -1 for those untold.
  if (array.ndim() != 1 || array.shape(0) != n) {
    throw std::invalid_argument(std::string(argument) + ": expected " + std::to_string(n) + " entries");
  }
  return array.data();
}

// The arrays of one graph; the package has checked their shapes.
void AddGraph(ArrayGraphs& graphs, const Array<int32_t>& labels, const py::object& truths, const py::object& dense,
              const py::object& indptr, const py::object& indices, const py::object& data, long long num_column,
              const Array<int64_t>& edges, const py::object& edge_types, const Array<int64_t>& triangles) {
  GraphArrays graph;
  graph.num_node = static_cast<int>(labels.shape(0));
  graph.labels = labels.data();
  graph.truths = Optional<int32_t>(truths, labels.shape(0), "hidden_truth");
  graph.num_column = num_column;
  // Kept alive until the graph is built.
  Array<double> dense_array, data_array;
  // Left untyped, because the index width is known only at run time and a typed array would
  // convert it.
  py::array indptr_array, indices_array;
  // Dense wins when it is given; the three CSR arrays are looked at only when dense is None, and
  // the unused pointers of graph stay null.
  if (!dense.is_none()) {
    dense_array = dense.cast<Array<double>>();
    graph.dense = dense_array.data();
  } else {
    indptr_array = indptr.cast<py::array>();
    indices_array = indices.cast<py::array>();
    data_array = data.cast<Array<double>>();
    // Only indptr's dtype is examined, and anything but int64 is read as int32, so indices must
    // have the same width as indptr.
    graph.wide_indices = indptr_array.dtype().is(py::dtype::of<int64_t>());
    graph.indptr = indptr_array.data();
    graph.indices = indices_array.data();
    graph.data = data_array.data();
  }
  graph.num_edge = edges.shape(0);
  graph.edges = edges.data();
  // Checked against the number of edges, where hidden_truth is checked against the number of
  // nodes.
  graph.edge_types = Optional<int32_t>(edge_types, edges.shape(0), "edge_types");
  graph.num_triangle = triangles.shape(0);
  graph.triangles = triangles.data();
  graphs.Add(graph);
}

// The counts follow the order of the samples, which is also the order of the prediction rows:
// counts 3 and 2 mean rows 0 to 2 belong to the first graph and rows 3 and 4 to the second.
std::vector<long long> NodeCounts(const ArrayGraphs& graphs) {
  std::vector<long long> counts;
  for (const DataSample* sample : graphs.data().samples) counts.push_back(sample->num_node);
  return counts;
}

// Beliefs (nodes x labels) and predicted label ids of n nodes, from decode
// run without the interpreter's lock.
template <class Decode>
py::tuple Predictions(const FittedModel& model, long long n, Decode decode) {
  // Both arrays are allocated while the interpreter's lock is held, since creating them is a
  // Python call. For 5 nodes and 3 labels, beliefs is 5 x 3, so decode has 15 doubles and 5 ids to
  // fill.
  Array<double> beliefs({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(model.archive().num_label)});
  Array<int32_t> predicted(static_cast<py::ssize_t>(n));
  double* b = beliefs.mutable_data();
  int* p = predicted.mutable_data();
  {
    // decode may use only the raw pointers and C++ objects. The block's end takes the lock back
    // before the tuple is made, and also when decode throws, before the exception is translated.
    py::gil_scoped_release unlocked;
    decode(b, p);
  }
  return py::make_tuple(beliefs, predicted);
}

// Builds new dicts on each access, so changing them in Python leaves the model's record as it is.
py::list History(const FittedModel& model) {
  py::list records;
  for (const IterationRecord& r : model.history()) {
    py::dict record;
    record["iteration"] = r.iteration;
    record["value"] = r.value;
    record["gradient_norm"] = r.gradient_norm;
    record["seconds"] = r.seconds;
    record["hidden"] = r.hidden;
    record["auroc"] = r.auroc;
    record["aupr"] = r.aupr;
    records.append(record);
  }
  return records;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  // Registered translators are tried before pybind11's built-in ones. Without these two lines
  // UnknownKeyword, a std::invalid_argument, would arrive as ValueError, and FileError, a
  // std::runtime_error, as RuntimeError.
  py::register_exception<UnknownKeyword>(m, "UnknownKeyword", PyExc_TypeError);
  py::register_exception<FileError>(m, "FileError", PyExc_OSError);

  // No constructor is bound, so Python gets an Options object from options(), and its fields are
  // read-only.
  py::class_<Config>(m, "Options")
      .def_readonly("nthreads", &Config::nthreads)
      .def_readonly("preset", &Config::preset);
  m.def("options", &ConfigFromKeywords, py::arg("settings"),
        "The training options from (keyword, text) pairs, read in order by the options' own readers.");

  // Held by shared_ptr, because fit keeps the graphs in the model while Python may still hold its
  // own reference.
  py::class_<ArrayGraphs, std::shared_ptr<ArrayGraphs>>(m, "Graphs")
      .def(py::init([](std::vector<std::string> columns, std::vector<std::string> labels,
                       std::vector<std::string> edge_types, bool many, const FittedModel* model) {
             ArrayGraphs::Names names{std::move(columns), std::move(labels), std::move(edge_types)};
             if (model == nullptr) return std::make_shared<ArrayGraphs>(std::move(names), many);
             // The graphs point to this model's archive, and predict compares that address, so the
             // model must outlive them. keep_alive<1, 6> below sees to it: self counts as 1 and
             // columns as 2, which makes model 6.
             return std::make_shared<ArrayGraphs>(model->archive(), std::move(names), many);
           }),
           py::arg("columns"), py::arg("labels"), py::arg("edge_types"), py::arg("many"), py::arg("model") = nullptr,
           // The graphs read the model's dictionaries.
           py::keep_alive<1, 6>())
      .def("add", &AddGraph, py::arg("labels"), py::arg("truths"), py::arg("dense"), py::arg("indptr"),
           py::arg("indices"), py::arg("data"), py::arg("num_column"), py::arg("edges"), py::arg("edge_types"),
           py::arg("triangles"))
      .def("finish", &ArrayGraphs::Finish)
      .def_property_readonly("node_counts", &NodeCounts)
      .def_property_readonly("unseen", [](const ArrayGraphs& graphs) {
        const SampleBuilder::Unseen u = graphs.unseen();
        // Python reads these by position, so the order is part of the interface.
        return py::make_tuple(u.attributes, u.attribute_names, u.edges, u.edge_type_names);
      });

  py::class_<FittedModel>(m, "Model")
      .def_static(
          "fit",
          [](const Config& config, std::shared_ptr<ArrayGraphs> graphs, bool verbose) {
            // Both results are declared outside the unlocked block: they are plain C++ objects
            // that can be filled without the lock, and become Python objects only once it is held
            // again.
            std::string warnings;
            std::unique_ptr<FittedModel> model;
            {
              py::gil_scoped_release unlocked;
              // Fit takes config by value, so one Options object can serve several fits unchanged.
              // The move empties only this lambda's pointer, not the one Python holds.
              model = FittedModel::Fit(config, std::move(graphs), verbose, &warnings);
            }
            return py::make_tuple(std::move(model), warnings);
          },
          py::arg("options"), py::arg("graphs"), py::arg("verbose"))
      .def_static("load", &FittedModel::Load, py::arg("path"))
      .def("save", &FittedModel::Save, py::arg("path"))
      .def(
          "predict",
          [](const FittedModel& model, const ArrayGraphs& graphs, int nthreads) {
            // The node total sizes the output before decoding: graphs of 3 and 2 nodes give n = 5.
            // Whether the graphs belong to this model is checked later, in Predict.
            long long n = 0;
            for (const long long count : NodeCounts(graphs)) n += count;
            return Predictions(model, n, [&](double* b, int* p) { model.Predict(graphs, nthreads, b, p); });
          },
          py::arg("graphs"), py::arg("nthreads"))
      .def(
          "predict_training",
          [](const FittedModel& model, int nthreads) {
            long long n = 0;
            // A loaded model leaves n at 0; the empty arrays are then discarded when
            // PredictTraining throws its std::invalid_argument.
            if (model.training() != nullptr) {
              for (const long long count : NodeCounts(*model.training())) n += count;
            }
            return Predictions(model, n, [&](double* b, int* p) { model.PredictTraining(nthreads, b, p); });
          },
          py::arg("nthreads"))
      .def_property_readonly("training_node_counts",
                             [](const FittedModel& model) {
                               return model.training() != nullptr ? NodeCounts(*model.training())
                                                                  : std::vector<long long>();
                             })
      .def_property_readonly("labels", [](const FittedModel& model) { return model.archive().label_dict.keys; })
      .def_property_readonly("attributes", [](const FittedModel& model) { return model.archive().attrib_dict.keys; })
      .def_property_readonly("edge_types",
                             [](const FittedModel& model) { return model.archive().edge_type_dict.keys; })
      .def_property_readonly("weights",
                             [](const FittedModel& model) {
                               const std::vector<double>& w = model.archive().weights;
                               // Given no base object, the array copies the weights, so writing to
                               // it in Python does not change the model.
                               return Array<double>(static_cast<py::ssize_t>(w.size()), w.data());
                             })
      .def_property_readonly("history", &History)
      .def_property_readonly("end", [](const FittedModel& model) {
        const TrainingEnd& end = model.end();
        py::dict info;
        info["iteration"] = end.iteration;
        // The reason is read only when ended is set; otherwise Python sees an empty string.
        info["reason"] = end.ended ? StopReasonWord(end.reason) : "";
        info["unconverged_runs"] = end.unconverged_runs;
        info["runs"] = end.runs;
        return info;
      });
}
