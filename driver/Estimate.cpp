#include "driver/Estimate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "data/DataSet.h"
#include "data/GlobalDataSet.h"
#include "data/SetSummary.h"
#include "data/NameCodec.h"
#include "driver/Checkpoints.h"
#include "driver/Cluster.h"
#include "driver/ClusterExchange.h"
#include "driver/ClusterRead.h"
#include "driver/CrossValidationChoice.h"
#include "driver/KeptShares.h"
#include "driver/Config.h"
#include "driver/StandardOutput.h"
#include "driver/ConsoleProgress.h"
#include "driver/ConsoleScoreSink.h"
#include "driver/TrainingLog.h"
#include "driver/OutputPlan.h"
#include "driver/Predict.h"
#include "driver/RunFiles.h"
#include "driver/RunLock.h"
#include "driver/ScoreFile.h"
#include "driver/ShareCut.h"
#include "driver/ShareRecord.h"
#include "driver/SplitRuns.h"
#include "driver/TrainedArchive.h"
#include "driver/TrainingSetCheck.h"
#include "graph/WorkTeam.h"
#include "model/CRFModel.h"
#include "model/ModelArchive.h"
#include "model/Trainer.h"
#include "model/TrainingHistory.h"
#include "model/WeightLayout.h"

namespace {

// Every process learns whether all of them are ready: 1 when any is not.
int AgreeStatus(Cluster* cluster, int status) {
  double failed = status != 0 ? 1.0 : 0.0;
  cluster->SumToRoot(&failed, 1);
  int agreed = failed != 0.0 ? 1 : 0;
  cluster->Broadcast(&agreed, 1);
  return agreed;
}

// What process 0 writes once training is done: the model file and the
// results table of every training sample, decoded with the final weights.
// One process decodes in its training graphs; with several, process 0
// holds its own share only and reads the training file again.
bool WriteTrained(const Config* config, const CRFModel& model, const GlobalDataSet& dicts, bool several) {
  if (config->modelfile_given && !TrainedArchive(*config, model, dicts).Save(config->modelfile)) return false;
  if (!config->scorefile_given) return true;
  const PassLimits limits{config->nbpiter, config->GetTrainOptions().bp_tolerance};
  if (!several) {
    return WriteResultsTable(config->scorefile, dicts.label_dict, model.potentials, model.train_set->samples,
                             limits, config->score, model.graphs, config->nthreads, nullptr);
  }
  GlobalDataSet all;
  if (!all.LoadDataWithDict(config->trainfile, config->hasvalue, dicts.label_dict, dicts.attrib_dict,
                            dicts.edge_type_dict, {config->max_line})) {
    return false;
  }
  return WriteResultsTable(config->scorefile, dicts.label_dict, model.potentials, all.samples, limits,
                           config->score, nullptr, config->nthreads, nullptr);
}

// What process 0 knows of the run's checkpoints: the data's fingerprint
// and, with -resume, the checkpoint read.
struct CheckpointPlan {
  std::string data;
  TrainingCheckpoint resume;
};

// Sets trainer to go on from the checkpoint read (process 0's; the others
// take its weights), and the log's records to its. Every process learns
// whether all of them could.
bool Resume(const Config* config, Cluster* cluster, const CheckpointPlan* checkpoints, TrainingHistory* log,
            Trainer* trainer) {
  std::string why;
  bool resumed = trainer->ResumeFrom(checkpoints != nullptr ? &checkpoints->resume.state : nullptr, &why);
  if (!resumed) std::fprintf(stderr, "%s: cannot resume from it: %s\n", config->resume.c_str(), why.c_str());
  if (resumed && log != nullptr) log->Resume(checkpoints->resume.history);
  if (cluster != nullptr && cluster->size() > 1) resumed = AgreeStatus(cluster, resumed ? 0 : 1) == 0;
  return resumed;
}

// Builds the model over this process's share and trains it, together with
// the other processes when there are any. dicts, files and checkpoints: the
// training file's dictionaries, the run's files and its checkpoints, on
// process 0 only.
int TrainShare(Config* config, DataSet* data_set, Cluster* cluster, const GlobalDataSet* dicts = nullptr,
               RunFiles* files = nullptr, const CheckpointPlan* checkpoints = nullptr) {
  // With -partition process 0 trains as one process does, its graphs' runs
  // shared out; the others serve them.
  const bool split = config->partition && cluster != nullptr && cluster->size() > 1;
  const bool several = cluster != nullptr && cluster->size() > 1 && !split;
  if (config->cv > 0 && several && dicts != nullptr) {
    std::fprintf(stderr, "warning: -cv runs in one process only; training with the options as given\n");
  }
  if (config->cv > 0 && !several && dicts != nullptr) ChooseByCrossValidation(config, *dicts, stderr);
  if (config->log_given && several && dicts != nullptr) {
    std::fprintf(stderr, "warning: -log is written by a run of one process only; no log is written under mpiexec\n");
  }
  // The graphs are cut before the model is set up: the partitioner's
  // memory is gone by then.
  std::vector<std::vector<int32_t>> owners;
  if (split) owners = PartitionSamples(*data_set, cluster->size());
  CRFModel* model = new CRFModel();
  model->InitTrain(data_set);
  // Before the graphs let go of their factors' variables, which the parts
  // are cut by.
  std::unique_ptr<SplitRuns> split_runs;
  if (split) split_runs = std::make_unique<SplitRuns>(cluster, model, std::move(owners));
  // The graphs hold the edges now; what is written after training reads
  // them there, or reads the file again.
  model->CompactSamples();
  bool trained = false;
  {
    Trainer trainer(model, config->GetTrainOptions());
    ConsoleProgress progress;
    const bool lead = config->proc_id == 0;
    ConsoleScoreSink scores(files);
    // The log records what the console is told, evaluation by evaluation,
    // and is written whether or not the training succeeds: its last line
    // says how the run ended.
    std::optional<TrainingHistory> history;
    if (!several && config->log_given && dicts != nullptr) {
      history.emplace(config->positive_label, std::vector<std::pair<int, int>>(), &progress, &scores);
    }
    TrainingHistory* log = history ? &*history : nullptr;
    CheckpointWriter writer(checkpoints != nullptr && config->checkpoint_given ? config->checkpoint : std::string(),
                            checkpoints != nullptr ? checkpoints->data : std::string(), CheckpointSettings(*config),
                            log);
    if (config->checkpoint_given) trainer.KeepCheckpoints(&writer, config->checkpoint_every);
    const bool resumed =
        !config->resume_given || Resume(config, several ? cluster : nullptr, checkpoints, log, &trainer);
    if (!resumed) {
      trained = false;
    } else if (several) {
      ClusterExchange exchange(cluster, files);
      trained = trainer.Train(&progress, exchange.score_sink(), exchange.train_exchange(), lead);
    } else if (log != nullptr) {
      trained = trainer.Train(log, log, nullptr, lead);
      trained = WriteTrainingLog(config->log, *log) && trained;
    } else {
      trained = trainer.Train(&progress, &scores, nullptr, lead);
    }
  }
  // dict.txt and probability_lp.txt go last, once everything else is done.
  if (trained && dicts != nullptr) {
    trained = WriteTrained(config, *model, *dicts, several) && files->Commit(dicts->label_dict);
  }
  // The others stop serving, and wait for the status with everyone.
  split_runs.reset();
  // A failed write on process 0 ends every process with its status.
  if (several || split) trained = AgreeStatus(cluster, trained ? 0 : 1) == 0;
  delete model;
  return trained ? 0 : 1;
}

int EstimateWorker(Config* config, Cluster* cluster) {
  // The parts this process reads are kept for its share, except where
  // process 0 trains on every sample.
  std::vector<RangeReader::Part> kept;
  bool thin = false;
  const bool keep =
      ClusterRead::Help(cluster, *config, config->partition ? nullptr : &kept, &thin) && !config->partition;
  // Process 0 says first whether it could read the file at all.
  int status = 0;
  cluster->Broadcast(&status, 1);
  if (status != 0) return status;
  cluster->Broadcast(&config->positive_label, 1);
  if (keep && thin) ClusterRead::Lend(cluster, kept);
  std::vector<char> bytes;
  cluster->Receive(0, &bytes);
  GlobalDataSet* global_set = new GlobalDataSet();
  const long long length = static_cast<long long>(bytes.size());
  DataSet* data_set = keep ? KeptShares::Build(bytes.data(), length, &kept, global_set,
                                                     WorkTeam::Useful(WorkTeam::SizeFor(config->nthreads)))
                           : ReadShare(bytes.data(), length, global_set);
  if (data_set == nullptr) {
    std::fprintf(stderr, "process %d: the share received from process 0 is damaged\n", cluster->rank());
  }
  status = AgreeStatus(cluster, data_set == nullptr ? 1 : 0);
  if (status == 0 && config->partition) {
    // The share holds no sample: the parts of the graphs come from process 0.
    ServeSplitRuns(cluster, *data_set, config->nthreads);
    status = AgreeStatus(cluster, 0);
  } else if (status == 0) {
    status = TrainShare(config, data_set, cluster);
  }
  delete data_set;
  delete global_set;
  return status;
}

// The bytes this process may take: the machine's memory, or less when the
// address space is limited.
double UsableBytes() {
  double usable = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    usable = std::min(usable, static_cast<double>(limit.rlim_cur));
  }
  return usable;
}

// False, with a message, when the model of these data would need more weights
// than its 32-bit ids can number, or more memory for its weights and
// potential tables than the process may take.
bool LayoutFits(const Config* config, const GlobalDataSet* global_set, const SetSummary& summary) {
  const int L = global_set->num_label, A = global_set->num_attrib_type, E = global_set->num_edge_type;
  const long long size = WeightLayout::LayoutSize(L, A, E);
  if (size > INT_MAX) {
    std::fprintf(stderr, "%s: %d labels, %d attributes and %d edge types need %lld weights, more than %d\n",
                 config->trainfile.c_str(), L, A, E, size, INT_MAX);
    return false;
  }
  const double gib = 1024.0 * 1024.0 * 1024.0;
  const double needed = WeightLayout::LayoutBytes(L, A, E, summary.triangle_kinds);
  const double usable = UsableBytes();
  if (needed <= usable) return true;
  std::fprintf(stderr,
               "%s: %d labels, %d attributes and %d edge types need about %.2f GiB for the weights and their "
               "potential tables, more than the %.2f GiB this process may use\n",
               config->trainfile.c_str(), L, A, E, needed / gib, usable / gib);
  return false;
}

// The id of the label -positive names, into config; false, with a message,
// when the training file has no such label.
bool ResolvePositive(Config* config, const GlobalDataSet* global_set) {
  if (config->positive.empty()) return true;
  config->positive_label = global_set->label_dict.GetIdConst(config->positive);
  if (config->positive_label >= 0) return true;
  std::fprintf(stderr, "-positive %s: %s has no such label\n", config->positive.c_str(), config->trainfile.c_str());
  return false;
}

// What a training run reads and writes, in the order their clashes are told.
OutputPlan PlanOf(const Config& config) {
  OutputPlan plan;
  plan.Input("-trainfile", config.trainfile);
  if (config.modelfile_given) plan.Output("-modelfile", config.modelfile);
  if (config.scorefile_given) plan.Output("-scorefile", config.scorefile, AtomicFile::Dash::kStandardOutput);
  if (config.log_given) plan.Output("-log", config.log);
  if (config.checkpoint_given) plan.Output("-checkpoint", config.checkpoint);
  // The file a run resumes from may be the one it goes on writing: it is
  // read whole before the first checkpoint replaces it.
  if (config.resume_given && !(config.checkpoint_given && config.resume == config.checkpoint)) {
    plan.Input("-resume", config.resume);
  }
  plan.Output("the label dictionary", config.dictfile);
  plan.Output("the training scores", kScoreFileName);
  return plan;
}

// Warns about every label that only hidden nodes of the training file carry:
// no known node teaches it, so whatever belief it gets is not learnt from a
// known example.
void WarnAboutUntaughtLabels(const Config* config, const GlobalDataSet* global_set, const SetSummary& summary) {
  for (int label = 0; label < global_set->num_label; ++label) {
    if (!summary.hidden[static_cast<size_t>(label)] || summary.known[static_cast<size_t>(label)]) continue;
    std::fprintf(stderr, "warning: label %s occurs only on hidden nodes of %s; no known node teaches it\n",
                 NameCodec::Encode(global_set->label_dict.GetKeyWithId(label)).c_str(), config->trainfile.c_str());
  }
}

}  // namespace

int Estimate(Config* config, Cluster* cluster) {
  const bool several = cluster != nullptr && cluster->size() > 1;
  // Every process sees the same command line and stops alike.
  if ((config->checkpoint_given || config->resume_given) && config->cv > 0) {
    if (!several || cluster->rank() == 0) {
      std::fprintf(stderr, "%s cannot be combined with -cv %d%s: cross-validation trains a model per fold and "
                   "setting; give -cv 0 to train the one model of the options given\n",
                   config->checkpoint_given ? "-checkpoint" : "-resume", config->cv,
                   config->preset == "accurate" ? " (set by -preset accurate)" : "");
    }
    return 2;
  }
  if (several && cluster->rank() != 0) return EstimateWorker(config, cluster);

  // The outputs are checked before anything is read; dict.txt and
  // probability_lp.txt are written only once the run has succeeded.
  const OutputPlan plan = PlanOf(*config);
  RunLock lock;
  RunFiles files(config->dictfile);
  GlobalDataSet* global_set = new GlobalDataSet();
  int status = plan.Check();
  if (status == 0 && !lock.Acquire()) status = 1;
  if (status == 0) plan.RemoveStaleTemporaries();
  const int readers = WorkTeam::Useful(WorkTeam::SizeFor(config->nthreads));
  // With several processes every one of them reads a part of the file.
  ClusterRead::Joined joined;
  const bool loaded = ClusterRead::Lead(several ? cluster : nullptr, *config, readers, status == 0, global_set,
                                        config->partition ? nullptr : &joined);
  // What the checks read; with thin parts, the workers' samples are not here.
  const SetSummary summary =
      joined.thin ? joined.summary : SetSummary::Of(global_set->samples, global_set->num_label);
  if (status == 0 &&
      !(loaded && CheckTrainingSet(config->trainfile, summary) && LayoutFits(config, global_set, summary))) {
    status = 1;
  }
  // An unknown -positive is a usage error, found before anything is written.
  if (status == 0 && !ResolvePositive(config, global_set)) status = 2;
  // The fingerprint is taken before the samples are shared out.
  CheckpointPlan checkpoints;
  if (status == 0 && (config->checkpoint_given || config->resume_given)) {
    checkpoints.data = DataFingerprint(*global_set);
  }
  if (status == 0 && config->resume_given && !ReadResumeFile(*config, checkpoints.data, &checkpoints.resume)) {
    status = 1;
  }
  if (status == 0) WarnAboutUntaughtLabels(config, global_set, summary);
  DataSet* data_set = nullptr;
  KeptShares::Freeing freeing;  // the workers' samples, freed while training starts
  const int num_sample = static_cast<int>(global_set->samples.size());
  if (several) cluster->Broadcast(&status, 1);
  if (several && status == 0) cluster->Broadcast(&config->positive_label, 1);
  if (status == 0) {
    ShareSink send = nullptr;
    if (several) {
      send = [cluster](int proc, const char* buffer, long long length) { cluster->Send(proc, buffer, length); };
    }
    if (several && config->partition) {
      // Process 0 trains on every sample; the others get the set's
      // dimensions, and later their parts of the graphs.
      SendDimensions(*global_set, config->num_procs, send);
      data_set = CutShares(global_set, 1);
    } else if (joined.done) {
      // The workers hold most of their shares already; after a thin join,
      // process 0 fetches the samples a share lacks that it does not hold.
      // After a thin join the workers' samples are null here; their costs
      // came with the join.
      const std::vector<int> share = joined.thin ? ShareStarts(joined.costs, config->num_procs, config->shares)
                                                 : ShareStarts(*global_set, config->num_procs, config->shares);
      if (!ClusterRead::Fetch(cluster, share, joined, global_set)) {
        std::fprintf(stderr, "process 0: the samples received from the other processes are damaged\n");
        for (int p = 1; p < config->num_procs; ++p) send(p, nullptr, 0);
        status = 1;
      } else {
        data_set = KeptShares::Cut(global_set, joined.record, joined.parts_per_process, share, send, &freeing);
      }
    } else {
      data_set = CutShares(global_set, config->num_procs, send, config->shares);
    }
    if (several) status = AgreeStatus(cluster, status);
  }
  if (status == 0) {
    // The whole run's sample count, which is this process's with one process.
    std::printf("num_label = %d\n", data_set->num_label);
    std::printf("num_sample = %d\n", several ? num_sample : data_set->num_sample);
    const bool printed = FlushStandardOutput();
    // The workers are training already: the lead joins them all the same,
    // and its first output fails the run on every process.
    if (printed || several) status = TrainShare(config, data_set, cluster, global_set, &files, &checkpoints);
    if (!printed) status = 1;
  }
  delete data_set;
  delete global_set;
  return status;
}
