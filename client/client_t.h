// client_t: the object behind one handle of the client library. A handle
// replays the latest recording of a folder (file mode) or follows a live
// acquisition system (live mode). In live mode it is a small client program
// of its own: an event loop, a server registry, the system bound to the
// links of every rack and acquisition host, and a background thread that
// runs the loop. Nothing is shared between handles.
//
// Ownership: the object owns its file, its records, its registry, its
// system and its thread; server links belong to its event loop, which
// deletes them (without their close hooks) when the object goes.
//
// Threads: open(), connect(), nextRev(), the value accessors and the
// destructor belong to the caller's thread (one at a time). After connect()
// the background thread runs the loop and every link hook; it only merges
// records into the arriving slots and refreshes the running state, both
// under the mutex. The caller reads the configuration from its own copy,
// never from the system the loop's thread keeps up to date.
//
// Outside input: records from a file or a server are used only when they
// pass the data-file reader's checks and their slot (A/D board × 4 +
// channel) lies within the slot arrays.
//
// Failures are return values; memory exhaustion raises std::bad_alloc.
#pragma once

#include "IpcManager.h"
#include "TavaConfig.h"
#include "TavaData.h"
#include "TavaFile.h"
#include "TavaManager.h"
#include "TavaServerLink.h"
#include "TavaSystem.h"
#include "UtilMutex.h"
#include "UtilString.h"
#include "UtilThread.h"

#include <cstdint>
#include <memory>
#include <vector>

class TavaClientLog;

class client_t : public IpcManager {
 public:
  // Marks a live handle.
  static constexpr uint32_t TAG = 0x54516331u;
  // How long connect() waits for the system to run, name look-ups and TCP
  // connects included; microseconds. Tests shorten it.
  static int64_t connectTimeOut;

  // The registry of one handle: opens links itself (the base only records).
  class manager_t : public TavaManager {
   public:
    explicit manager_t(client_t& owner);
    // The link the registry holds for hostName when it has one; else tries
    // hostName and then each alternative name: opens a link, waits until
    // its server has sent its configuration or closed it as a duplicate,
    // and returns the registry's link for the host name the server
    // reported. Null when no name leads to a link. Runs passes of the loop.
    TavaServerLink* connect(UtilString hostName, UtilString altNames) override;

    // The attempt whose link the connect routine waits for.
    struct attempt_t {
      TavaServerLink* configLink = nullptr;  // null once it sent its configuration or closed
      UtilString reportedName;               // the host name that link reported
    };
    attempt_t* awaited = nullptr;

   private:
    client_t& _owner;
  };

  class serverlink_t : public TavaServerLink {
   public:
    serverlink_t(const IpcNet::linkdata_t& ldata, client_t& owner, const UtilString& name);
    void _onClose() override;
    void _onHostName() override;
    void _onConfig() override;
    void _onRunning() override;
    void _onData() override;

    UtilString openName;  // the name it was opened with

   private:
    bool _awaited() const;
    client_t& _owner;
  };

  // Runs the owner's event loop until the loop is stopped.
  class thread_t : public UtilThread {
   public:
    explicit thread_t(client_t& owner) : UtilThread("Client"), owner(&owner) {}
    ~thread_t() override;
    client_t* owner;

   protected:
    void _run() override { owner->run(); }
  };

  client_t();
  ~client_t() noexcept override;

  // File mode: the latest data file of the folder, also one still being
  // written that holds a whole record. False when there is none or it
  // does not open.
  bool open(const char* directory);
  // Live mode: the connect routine, the wait for the system to run, the
  // data interval and the background thread; the steps go to log. False
  // when the system does not run within connectTimeOut.
  bool connect(const char* hostName, double interval, TavaClientLog& log);
  // Moves to the next revolution. False with error 0 at the end of the
  // recording or when none completes in time; error 1 when the live system
  // no longer runs.
  bool nextRev(double timeOut, int& error);

  // The timer of the connect time-out.
  static void onTimeOut(void* client);

  // ---- the current revolution (caller's thread) ----
  const TavaConfig& config() const { return _config; }
  // Probe p of the stage's probes with an A/D channel and its records of
  // the current revolution; null out of range. Valid as long as the
  // object; the records it points to change with each revolution.
  struct probeslots_t {
    const TavaConfig::probe_t* probe;
    const TavaData* bps;  // an empty handle when the probe has no slot
    const TavaData* rev;
    unsigned blades;  // its stage's blade count (0 for fewer), UINT_MAX without a stage
  };
  const probeslots_t* probe(unsigned stage, unsigned p) const {
    if (stage + size_t(1) >= _stageProbes.size())
      return nullptr;
    const size_t i = _stageProbes[stage] + p;
    return p < _stageProbes[stage + 1] - _stageProbes[stage] ? &_probes[i] : nullptr;
  }
  uint64_t revNumber() const { return _revNumber; }
  uint32_t syncInfo() const { return _syncInfo; }
  float speed() const { return _speed; }

  uint32_t magic = 0;

 private:
  using slots_t = std::vector<TavaData>;

  bool _nextFileRev();
  bool _nextLiveRev(double timeOut, int& error);
  bool _liveRevComplete() const;
  void _current(const TavaData& rec);
  static uint64_t _revOf(const TavaData& rec, const TavaFile::head_t& head);
  void _storeNext();
  void _merge(unsigned board, const TavaData::set_t& data);
  void _refreshRunning();
  void _sizeSlots(bool arriving);
  static bool _sound(const TavaData& rec);
  static void _onWakeUp(int message, void* client);

  static const TavaData _none;  // the records of a probe without a slot

  std::unique_ptr<TavaFile> _file;
  slots_t _bpsData;
  slots_t _revData;
  slots_t _bpsArriving;  // guarded by _mutex
  slots_t _revArriving;  // guarded by _mutex
  TavaData _next;  // file mode: the record read ahead, and its head
  TavaFile::head_t _nextHead;
  float _speed = 0;
  uint32_t _syncInfo = 0;
  uint64_t _revNumber = 0;
  manager_t _manager;
  TavaSystem _system;  // the loop's thread's once the background thread runs
  thread_t _thread;
  UtilMutex _mutex;
  bool _running = false;  // guarded by _mutex: the system ran at the last hook
  bool _timedOut = false;
  bool _awaitingConfig = false;
  bool _threadStarted = false;
  UtilTime64 _deadline;  // loop clock: end of the connect time-out
  TavaConfig _config;    // the caller's copy of the system's configuration
  // The stages' probes in stage order, pointing into the slot arrays; the
  // probes of stage s from _probes[_stageProbes[s]] to the next stage's.
  std::vector<probeslots_t> _probes;
  std::vector<size_t> _stageProbes;
};
