#ifndef LANTHIX_DRIVER_CONFIG_H
#define LANTHIX_DRIVER_CONFIG_H

#include <cstdio>
#include <string>
#include <vector>

#include "data/LineReader.h"
#include "driver/ShareCut.h"
#include "model/TrainOptions.h"

// The settings of one run: the values training and scoring read (the
// TrainOptions it extends, handed down as they are) and the run's own.
// Each default is written once, here or in TrainOptions; the command line
// (CommandLine, through OptionTable) then overrides them, and main sets
// the process fields. The drivers read it and hand the stages below the
// values they use.
class Config : public TrainOptions {
 public:
  int proc_id = 0;
  int num_procs = 1;
  std::string task = "-est";
  std::string trainfile = "train.txt";
  std::string testfile = "test.txt";
  std::string predfile = "pred.txt";
  std::string dictfile = "dict.txt";
  std::string modelfile = "model-final.txt";
  std::string scorefile;  // written after training when scorefile_given
  std::string log;        // the training log, written after training when log_given
  std::string positive;   // empty: label id 1 (positive_label) is the positive class
  std::vector<std::string> skipped;  // -est: the unknown arguments, in order
  // Whether the command line gave these; unset, -est writes no model or
  // score file and -pred takes nbpiter, hasvalue and score from the model
  // file.
  bool modelfile_given = false;
  bool scorefile_given = false;
  bool log_given = false;
  bool nbpiter_given = false;
  bool hasvalue_given = false;
  bool score_given = false;
  bool hasvalue = true;
  // -cv K: the folds of the cross-validation that chooses the prior and
  // the iteration count (0: none), and -seed, the folds' draw.
  int cv = 0;
  long long seed = 1;
  std::string preset = "default";  // the last -preset, or the default training's name
  // Which parts of the prior the command line gave after the last -preset
  // (-l2 gives both strengths): cross-validation keeps them.
  bool l2node_pinned = false;
  bool l2edge_pinned = false;
  bool homophily_pinned = false;
  // Set by the driver once cross-validation has chosen the prior and
  // niter; the model file records it.
  bool cv_chose = false;
  std::string error;  // why the command line was refused: the first reason
  long long max_line = LineReader::kDefaultMaxLine;  // -maxline: the longest line of a data file, in bytes
  int mpitimeout = 300;  // seconds a process of several may leave the others unanswered
  ShareBy shares = ShareBy::kCount;  // -shares: how the samples are cut among the processes
  bool partition = false;  // -partition: each graph's runs cut among the processes instead
  // -checkpoint: where the training state is kept every checkpoint_every
  // iterations; -resume: the checkpoint a run goes on from.
  std::string checkpoint;
  std::string resume;
  bool checkpoint_given = false;
  bool resume_given = false;
  int checkpoint_every = 1;

  // Back to the defaults.
  void SetDefault() { *this = Config(); }
  // The values training and scoring read.
  TrainOptions GetTrainOptions() const { return *this; }
  // Warns on err about the arguments -est skipped, then about values that
  // parse but cannot train: a step that is not a finite positive number,
  // fewer than one pass or one iteration, a centre without an edge prior.
  void WarnAboutValues(FILE* err) const;
};

#endif
