// TavaStorage: records the data sets of the server's own A/D board into
// native data files in five folders under a root ("/var/lib/qhx" in the
// server), and writes a CSV export of the blade-pass records while CSV
// recording is on.
//
// - Three periodic folders ("fullrate", "mediumterm", "longterm") cut their
//   recording into files of fixed length (boundaries on multiples of the
//   part length since 1970 UTC), each with its own reporting intervals, and
//   delete files older than their duration.
// - Two event folders ("transient": a window after the rotor speed enters
//   the start band; "manual": processed recording switched on by a client)
//   receive hard links to the full-rate files that cover their periods, or
//   files of their own while the full-rate folder is off. They are pruned by
//   used space.
// - Every folder's "localtime" sub-folder (when it exists as a real folder)
//   gets a relative symbolic link to each file, named by its start in local
//   time.
//
// Contract:
// - Files are pruned oldest first by the start time in their names, whatever
//   configuration or board they belong to.
// - No file, hard link or local-time link ever replaces an existing entry: a
//   name that is taken gets "-1", "-2", ... behind its board name, which
//   keeps it a data-file name of the same start time.
// - A file is written under "<name>.temp" until it is finished; a recording
//   cut short by a crash stays readable from that file, with every interval
//   written before it: an interval's records of every channel are handed to
//   the system as soon as they are written.
// - A file that cannot be created or written is reported once per folder
//   through app_t::onWarning, and a new file is tried at the next set;
//   the report is made again only after a file of that folder was created.
// - Every file lost in part is reported, and counted (for its size and for
//   pruning) under the name it really has: one whose writes failed, or
//   that cannot be finished or renamed, stays "<name>.temp" (or is removed
//   without a whole record). One whose ".temp" name no longer leads to it
//   while it is written (its folder deleted or moved away; the CSV
//   export's name likewise) is noticed within a second of the clock,
//   whenever a set comes, and given up: the folder is read again from disk
//   and the next set starts a new file, the folder made anew as at setup.
//   A file finished before that check (at its boundary, the end of an
//   event or close()) is treated alike. The report says whether its
//   records are lost (no name left) or kept where it was moved, and
//   whether a new file follows (not at close(), at the end of an event or
//   when CSV recording ends).
// - A folder's files and used space follow the disk: a folder removed,
//   moved or made anew is read again within a second of the clock, and the
//   manual folder before processed recording is refused for its space (and
//   once a second while it is). The file being written is counted once,
//   when it is finished. A refusal is reported once, with the folder, its
//   limit and its use, until recording resumes or is switched off.
// - Rows of the CSV export reach its file at least once a second of the
//   clock, whenever a set comes: a killed server loses at most the last
//   second of them.
// - close() finishes every open file (event folders' own files and the CSV
//   export included). The owner calls it while the application is whole;
//   the destructor calls it too, for what is still open.
// - "Created new file: %s\n" and "Hard linked %s to %s\n" go to standard
//   output always.
//
// Threads: everything runs on the server's main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaExport.h"
#include "TavaFile.h"
#include "TavaFileIdentity.h"
#include "UtilString.h"
#include "UtilTime64.h"

class TavaStorage {
 public:
  // What the storage needs of the server application, read on the main
  // thread. The configuration must stay unchanged from setup() to close().
  class app_t {
   public:
    virtual ~app_t() = default;
    // The working configuration: storage settings and the names files carry.
    virtual const TavaConfig& config() const = 0;
    // Index of this server's A/D board in the configuration.
    virtual index_t configRole() const = 0;
    // The client's recording switches.
    virtual bool recordProcessed() const = 0;
    virtual bool recordCsv() const = 0;
    // The clock that decides which files are old enough to delete.
    virtual UtilTime64 now() const = 0;
    // A problem for the server's warning log (one line, no line break).
    virtual void onWarning(const char* text) = 0;
  };

  // A data file or link a folder knows, with the start time of its name.
  struct file_t {
    UtilString name;
    UtilTime64 start;
  };

  struct folder_t {
    UtilString path;
    bool active = false;   // recording state in force for the open file
    bool enabled = false;  // requested state; a difference forces a new file
    index_t hostIndex = 0;
    const TavaConfig* config = nullptr;
    TavaFile* fp = nullptr;
    // Retention, us: files older are deleted; 0 deletes by used space
    // against maxSpace; negative deletes nothing and cuts no file by time.
    int64_t duration = 0;
    int64_t bpsUpdate = 0;   // us between writes of blade-pass records
    int64_t revUpdate = 0;   // us between writes of revolution traces
    int64_t partLength = 0;  // us of one file; 0: files are not cut by time
    uint64_t maxSpace = 0;   // bytes an event folder may use
    uint64_t usedSpace = 0;  // bytes of the folder's files
    UtilTime64 nextFileStart;
    UtilTime64 nextBpsWrite;
    UtilTime64 nextRevWrite;
    folder_t* manual = nullptr;
    folder_t* transient = nullptr;
    TavaData::set_t monitorData;       // accumulated since the last writes
    std::vector<file_t> filesPresent;  // oldest first
    std::vector<file_t> linksPresent;  // in "localtime", oldest first
    bool writeFailed = false;          // the open file refused a record
    int writeError = 0;                // errno of that refusal
    bool failureReported = false;      // a file could not be made; reset when one is
    // The folder as it was last read; none when it was missing.
    std::optional<TavaFileIdentity> identity;
  };

  // root: the folder holding the five recording folders.
  explicit TavaStorage(const char* root = "/var/lib/qhx");
  ~TavaStorage();
  TavaStorage(const TavaStorage&) = delete;
  TavaStorage& operator=(const TavaStorage&) = delete;

  // Configures the folders from the application's configuration and what
  // is on disk, and prunes the periodic folders. Closes whatever an earlier
  // run left open first. app must outlive the storage's use of it.
  void setup(app_t* app);
  // Records one data set. Requires setup().
  void dispatch(const TavaData::set_t& set);
  // Finishes every open file and the CSV export.
  void close();

  const folder_t& fullRate() const { return _fullRate; }
  const folder_t& mediumTerm() const { return _mediumTerm; }
  const folder_t& longTerm() const { return _longTerm; }
  const folder_t& transient() const { return _transient; }
  const folder_t& manual() const { return _manual; }
  UtilTime64 transientStop() const { return _transientStop; }

 private:
  void _setup(folder_t& f, const TavaConfig& config, index_t host, const char* name, double duration, int numFiles,
              double bpsInterval, double revInterval);
  // The folder's files, links and used space as they are on disk, its
  // open file aside.
  static void _scan(folder_t& f);
  // True at most once a second of the application's clock: the checks that
  // follow the disk run then.
  bool _secondPassed();
  // Reads again the folders that were removed, moved or made anew.
  void _checkFolders();
  // Gives up the open data files whose names were removed or moved away.
  void _checkNames();
  void _dispatch(folder_t& f, const TavaData::set_t& set);
  // check: the once-a-second checks are due.
  void _dispatchCsv(const TavaData::set_t& set, bool check);
  bool _recordProcessed(bool check);
  bool _recordTransient(const TavaData::set_t& set);
  bool _nextFile(const folder_t* f, UtilTime64 t) const;
  bool _create(folder_t& f, UtilTime64 t);
  void _accumulate(folder_t& f, const TavaData::set_t& set);
  void _writeBps(folder_t& f);
  void _writeRevs(folder_t& f);
  void _write(folder_t& f, const TavaData& data);
  // Hands what the folder's file holds to the system.
  void _flush(folder_t& f);
  // The open file refused a record or a flush: it ends at the next set.
  void _refused(folder_t& f);
  // followed: a new file of the folder follows at this set.
  void _close(folder_t& f, bool followed);
  void _closeCsv(bool followed);
  void _linkFile(folder_t* f, const UtilString& name, uint64_t size);
  void _localTime(folder_t& f, const UtilString& name);
  void _prune(folder_t& f);
  void _addFile(folder_t& f, const UtilString& name, uint64_t size);
  // Reports a failure through the application unless reported is set, and sets it.
  void _report(bool& reported, const UtilString& folder, const char* what, const UtilString& name);
  // Reports a closed file that did not get its finished name (every one)
  // and keeps account of what is left of it.
  void _fileLost(folder_t& f, const UtilString& name, const TavaFile::finished_t& left, bool followed);
  // Reports a closed file of the folder whose name no longer led to it
  // (moved: it still has a name elsewhere) and reads the folder again.
  void _nameLost(folder_t& f, const UtilString& name, bool moved, bool followed);
  static bool _active(const folder_t* f) { return f && f->active; }
  static bool _enabled(const folder_t* f) { return f && f->enabled; }

  folder_t _fullRate;
  folder_t _mediumTerm;
  folder_t _longTerm;
  folder_t _transient;
  folder_t _manual;
  TavaExport* _csvFile = nullptr;
  UtilTime64 _transientStop;
  app_t* _app = nullptr;
  UtilString _root;
  bool _csvFailureReported = false;
  bool _spaceRefusalReported = false;  // processed recording refused for the manual folder's space
  UtilTime64 _checked;                 // application clock of the last once-a-second checks
};
