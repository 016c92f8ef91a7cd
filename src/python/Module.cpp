// SPDX-License-Identifier: GPL-3.0-or-later
// The Python module's engine (_molvar), under the package molvar
// (molvar/__init__.py): logs of every format read into numpy columns and
// written from them, databases decoding those columns per message. The same
// readers, writers and decoding as the programs.

#include "adapter/Vni_if.h"
#include "comm/UnitComm.h"
#include "database/DatabaseFile.h"
#include "files/AdapterSetup.h"
#include "formats/LogFormats.h"
#include "formats/MergedLog.h"
#include "frame/IdFilter.h"
#include "protocol/TransportMonitor.h"
#include "session/Session.h"

#include <QFileInfo>
#include <QSaveFile>

// Qt's keywords are names in Python's headers, which come after Qt's.
#undef slots
#undef signals
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace py = pybind11;

namespace {

// Sets Python's OSError with the text and throws error_already_set, so pybind11 hands that exact
// exception to the Python caller instead of translating a C++ one.
[[noreturn]] void RaiseOs(const std::string &what) {
  PyErr_SetString(PyExc_OSError, what.c_str());
  throw py::error_already_set();
}

// Copies a vector into a fresh one-dimensional numpy array; an empty vector yields a zero-length
// array and skips the memcpy.
template <typename T> py::array_t<T> Column(std::vector<T> &values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  if (!values.empty())
    std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
  return out;
}

// A column handed to numpy without a copy. Past a megabyte it lives in
// memory mapped anonymously, which the kernel hands over zeroed and which
// grows by mremap (moving a large block's pages rather than copying them):
// ten million frames' 640 MB of data rows are mapped once, and a classic
// frame's row of 64 bytes is written with its 8 bytes only. Smaller columns
// (a decoded message's many) stay on the heap, zeroed as they grow.
template <typename T> class TGrowing {
public:
  TGrowing() = default;
  TGrowing(const TGrowing &) = delete;
  TGrowing &operator=(const TGrowing &) = delete;
  // Takes over the other's block and leaves it empty with FData null, so the other's destructor
  // releases nothing the new owner holds.
  TGrowing(TGrowing &&other) noexcept
      : FData(other.FData), FCount(other.FCount), FRoom(other.FRoom), FMapped(other.FMapped) {
    other.FData = nullptr;
    other.FCount = other.FRoom = other.FMapped = 0;
  }
  // Release chooses munmap or free by FMapped. A column already handed to numpy is null with
  // FMapped 0, and free of a null pointer does nothing.
  ~TGrowing() { Release(FData, FMapped); }
  // Room for count more, zeroed.
  T *Append(size_t count) {
    // Growth at least doubles and never starts below 4096 elements. A first Append(1) of doubles
    // reserves 4096 of them (32 KB), and appending 5000 to a full room of 4096 asks for 8192.
    if (FCount + count > FRoom)
      Grow(std::max({FRoom * 2, FCount + count, size_t{4096}}));
    T *at = FData + FCount;
    // Heap memory from realloc is not zeroed, so it is cleared here. Mapped pages come zeroed from
    // the kernel and are left untouched until a value is written.
    if (!FMapped)
      std::memset(static_cast<void *>(at), 0, count * sizeof(T));
    FCount += count;
    return at;
  }
  void Push(T v) { *Append(1) = v; }
  size_t Count() const { return FCount; }
  // The column as a numpy array of rows of `width`, owning the memory.
  template <typename As = T> py::array_t<As> Array(size_t width = 1) {
    // As lets a uint8_t column be exposed as bool, which is the same size, without copying.
    static_assert(sizeof(As) == sizeof(T));
    // An empty column still gets a block, so numpy receives a non-null pointer that its capsule
    // can release.
    if (!FData)
      Grow(1);
    // Only whole rows count: 130 bytes at width 64 give two rows.
    const size_t rows = FCount / width;
    // Ownership of the block moves to a capsule that the numpy array keeps alive. Resetting the
    // fields below leaves this column empty, able to grow again from nothing.
    auto *owned = new TOwned{FData, FMapped};
    auto *data = reinterpret_cast<As *>(FData);
    FData = nullptr;
    FCount = FRoom = FMapped = 0;
    // Runs when numpy drops the array, releasing the block by the same heap-or-mapping rule the
    // column itself would use.
    py::capsule owner(owned, [](void *p) {
      auto *o = static_cast<TOwned *>(p);
      Release(o->At, o->Mapped);
      delete o;
    });
    if (width == 1)
      return py::array_t<As>({static_cast<py::ssize_t>(rows)}, data, owner);
    return py::array_t<As>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)}, data, owner);
  }

private:
  // One mebibyte: below it a column lives on the heap, from it onwards in an anonymous mapping.
  static constexpr size_t MappedFrom = size_t{1} << 20;
  struct TOwned {
    T *At;
    size_t Mapped; // bytes mapped; 0: on the heap
  };
  static void Release(T *at, size_t mapped) {
    if (mapped)
      munmap(at, mapped);
    else
      std::free(at);
  }
  void Grow(size_t room) {
    // Compares the new room in bytes, so uint8_t columns switch to mapping at 1,048,576 elements
    // and doubles at 131,072.
    if (room * sizeof(T) < MappedFrom) {
      T *grown = static_cast<T *>(std::realloc(FData, room * sizeof(T)));
      if (!grown)
        throw std::bad_alloc();
      FData = grown;
      FRoom = room;
      return;
    }
    // Mappings are sized in whole pages; the page size is read once per element type.
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages. For example, 200,000 doubles are 1,600,000 bytes, which becomes
    // 391 pages of 4096, or 1,601,536 bytes, so FRoom becomes 200,192.
    const size_t bytes = (room * sizeof(T) + page - 1) / page * page;
    // An existing mapping is extended by mremap, which may move it. A heap block is instead
    // replaced by a new mapping.
    void *at = FMapped ? mremap(FData, FMapped, bytes, MREMAP_MAYMOVE)
                       : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
      throw std::bad_alloc();
    // Leaving the heap happens once: the values so far are copied into the mapping and the heap
    // block is freed.
    if (!FMapped && FData) {
      std::memcpy(at, static_cast<void *>(FData), FCount * sizeof(T));
      std::free(FData);
    }
    FData = static_cast<T *>(at);
    FMapped = bytes;
    FRoom = bytes / sizeof(T);
  }
  // FCount is the number of elements in use, FRoom the number allocated, and FMapped the bytes
  // mapped, or 0 while the column is on the heap.
  T *FData = nullptr;
  size_t FCount = 0, FRoom = 0, FMapped = 0;
};

// A frame as the reading thread hands it over: a third of a TLogRecord,
// the bytes of a payload longer than eight beside the batch.
struct TRow {
  // Wall-clock microseconds, as taken from the log record.
  int64_t WallUs;
  uint32_t ID;
  uint8_t Flags, DLC, Channel;
  TDirection Direction;
  // Only payloads of up to MaxDataLength bytes are kept inline; longer ones go to the batch's
  // Long.
  uint8_t Data[MaxDataLength]; // those past the payload zero
};
// Pins the row at 24 bytes, so a full batch of 16384 rows takes 393,216 bytes.
static_assert(sizeof(TRow) == 24);

// One handoff from the reading thread: the rows in reading order, with the long payloads packed
// beside them.
struct TBatch {
  std::vector<TRow> Rows;
  // Each long payload takes a full MaxFdDataLength slot whatever its length, so the long frame
  // numbered n (counting from 0) starts at n times that size.
  std::vector<uint8_t> Long; // MaxFdDataLength bytes a payload longer than eight, in their order

  void Add(const TLogRecord &r) {
    const TFrame &f = r.Frame;
    TRow &row = Rows.emplace_back();
    row.WallUs = r.WallUs;
    row.ID = f.ID;
    row.Flags = f.Flags;
    row.DLC = f.DLC;
    row.Channel = f.Channel;
    row.Direction = f.Direction;
    // Data is cleared first, so bytes past the payload reach the columns as zero.
    const size_t length = static_cast<size_t>(PayloadLength(f));
    std::memset(row.Data, 0, sizeof row.Data);
    // A payload of up to MaxDataLength bytes stays in the row. A 12-byte FD payload instead gets a
    // new zeroed slot in Long, and its row's Data stays all zero.
    if (length <= MaxDataLength) {
      std::memcpy(row.Data, f.Data, length);
    } else {
      const size_t at = Long.size();
      Long.resize(at + MaxFdDataLength);
      std::memcpy(Long.data() + at, f.Data, length);
    }
  }
  size_t Size() const { return Rows.size(); }
  // std::vector's clear keeps capacity, which is what recycling a batch reuses.
  void Clear() {
    Rows.clear();
    Long.clear();
  }
};

// Frames gathered column by column.
struct TColumns {
  TGrowing<double> Time;
  TGrowing<int64_t> TimeNs;
  TGrowing<uint8_t> Channel, Length, Direction, Data;
  TGrowing<uint32_t> Id;
  TGrowing<uint8_t> Extended, Remote, Fd, Brs, Esi, Error;

  // Every column grows together by the same count, so Id's count is the frame count.
  size_t Count() const { return Id.Count(); }
  // A batch at once: each column grown once and filled in one pass. The
  // columns come zeroed: a row's data takes its payload's bytes only.
  void Add(const TBatch &batch) {
    const size_t n = batch.Size();
    double *time = Time.Append(n);
    int64_t *timeNs = TimeNs.Append(n);
    uint8_t *channel = Channel.Append(n), *length = Length.Append(n), *direction = Direction.Append(n);
    uint32_t *id = Id.Append(n);
    uint8_t *extended = Extended.Append(n), *remote = Remote.Append(n), *fd = Fd.Append(n), *brs = Brs.Append(n),
            *esi = Esi.Append(n), *error = Error.Append(n);
    // Every row takes MaxFdDataLength bytes, so a batch of 16384 frames adds all of its data rows
    // in one Append.
    uint8_t *data = Data.Append(n * MaxFdDataLength);
    const uint8_t *longer = batch.Long.data();
    for (size_t i = 0; i < n; ++i) {
      const TRow &f = batch.Rows[i];
      // Seconds as a double beside exact nanoseconds: 1,500,000 µs gives 1.5 and 1,500,000,000.
      time[i] = static_cast<double>(f.WallUs) / 1e6;
      timeNs[i] = f.WallUs * 1000;
      channel[i] = f.Channel;
      // Error frames keep every bit the extended mask allows; other frames are reduced by
      // MaskedId.
      id[i] = IsErrorFrame(f) ? (f.ID & ExtendedIdMask) : MaskedId(f);
      extended[i] = IsExtended(f);
      remote[i] = IsRemote(f);
      fd[i] = IsFd(f);
      brs[i] = (f.Flags & frameflag::BitRateSwitch) != 0;
      esi[i] = (f.Flags & frameflag::ErrorStateIndicator) != 0;
      error[i] = IsErrorFrame(f);
      direction[i] = f.Direction == TDirection::Tx ? 1 : 0;
      const int payload = PayloadLength(f);
      length[i] = static_cast<uint8_t>(IsRemote(f) ? FrameLength(f) : payload);
      // Inline rows copy all MaxDataLength bytes, zeros included. Long payloads are read from Long
      // slot by slot, in the same order TBatch::Add filled it.
      if (payload <= MaxDataLength) {
        std::memcpy(data + i * MaxFdDataLength, f.Data, MaxDataLength);
      } else {
        std::memcpy(data + i * MaxFdDataLength, longer, MaxFdDataLength);
        longer += MaxFdDataLength;
      }
    }
  }
  // Each Array hands its block to numpy and empties its column, so the columns can be taken only
  // once. Flags are exposed as bool and data as rows of MaxFdDataLength.
  py::dict Take() {
    py::dict d;
    d["time"] = Time.Array();
    d["time_ns"] = TimeNs.Array();
    d["channel"] = Channel.Array();
    d["id"] = Id.Array();
    d["extended"] = Extended.Array<bool>();
    d["remote"] = Remote.Array<bool>();
    d["fd"] = Fd.Array<bool>();
    d["brs"] = Brs.Array<bool>();
    d["esi"] = Esi.Array<bool>();
    d["error"] = Error.Array<bool>();
    d["direction"] = Direction.Array();
    d["length"] = Length.Array();
    d["data"] = Data.Array(MaxFdDataLength);
    return d;
  }
};

// The log files the paths name, a folder's in the order of their names.
QStringList LogFiles(const std::vector<std::string> &paths) {
  // Raises OSError with LogFilesOf's error text when the paths name no file.
  QStringList names;
  for (const std::string &p : paths)
    names << QString::fromStdString(p);
  QString error;
  const QStringList files = LogFilesOf(names, error);
  if (files.isEmpty())
    RaiseOs(error.toStdString());
  return files;
}

// A log (or several, or a folder) read in chunks, with the filters.
class TReader {
public:
  // Checks every argument before opening anything. An unknown format key, a bad id filter or a bus
  // outside 1 to MaxChannel raises ValueError; files that cannot be opened raise OSError.
  TReader(const std::vector<std::string> &paths, std::optional<std::string> format,
          std::optional<std::vector<int>> channels, std::optional<std::string> ids, std::optional<double> start,
          std::optional<double> end)
      : FStart(start), FEnd(end) {
    const TLogFormatInfo *info = nullptr;
    if (format) {
      info = LogFormatForKey(*format);
      if (!info)
        throw py::value_error("format: no format " + *format + " (there are " + ReadableLogFormatKeys().toStdString() +
                              ")");
    }
    if (ids) {
      std::string why;
      FIds = TIdFilter::Parse(*ids, why);
      if (!FIds)
        throw py::value_error("ids: " + why);
    }
    if (channels) {
      // A table indexed by bus number with slot 0 unused; left empty, it means no channel filter.
      FChannels.assign(MaxChannel + 1, false);
      for (const int c : *channels) {
        if (c < 1 || c > MaxChannel)
          throw py::value_error("channels: " + std::to_string(c) + " is no bus (1 to " + std::to_string(MaxChannel) +
                                ")");
        FChannels[static_cast<size_t>(c)] = true;
      }
    }
    FOpened = OpenLogs(LogFiles(paths), info);
    if (!FOpened.Reader)
      RaiseOs(FOpened.Error.toStdString());
  }

  // Up to `most` frames (0: all that are left); none at the end. A thread
  // of its own reads the file while this one fills the columns: on two
  // cores the file's reading and the columns' memory cost the time of the
  // longer, not of both.
  py::dict Read(size_t most) {
    // Columns are built on this thread while ReadInto runs on its own. The GIL is released for
    // both and taken back only to build the dict.
    TColumns c;
    {
      py::gil_scoped_release free;
      TBatches batches;
      std::thread reading([&] { ReadInto(batches, most); });
      // Stops the queue and joins the reading thread however this scope ends, including when Add
      // throws. The thread therefore has finished before batches and the columns go away.
      struct TJoin {
        TBatches &Batches;
        std::thread &Thread;
        ~TJoin() {
          Batches.Stop();
          Thread.join();
        }
      } join{batches, reading};
      TBatch batch;
      // Take returns false only once the reader has called End and every waiting batch has been
      // taken.
      while (batches.Take(batch)) {
        c.Add(batch);
        // Hands the emptied batch back so the reading thread reuses its vectors' capacity.
        batches.Recycle(std::move(batch));
      }
    }
    // When no frame was read, this still yields a dict of zero-length arrays.
    return c.Take();
  }

  // Reports the log reader's skip count, the count per reason, the first skipped places and its
  // error text.
  py::dict Skipped() const {
    const TLogReader &reader = *FOpened.Reader;
    py::dict d;
    d["count"] = reader.Skipped();
    py::dict reasons;
    for (const auto &[why, n] : reader.SkippedByReason())
      reasons[why] = n;
    d["reasons"] = reasons;
    py::list first;
    for (const QString &s : reader.SkippedFirst())
      first.append(s.toStdString());
    d["first"] = first;
    d["error"] = reader.Error().toStdString();
    return d;
  }

private:
  // Frames handed from the reading thread in batches, a few at most in
  // waiting.
  class TBatches {
  public:
    // At most four full batches wait, bounding the queue to 65,536 rows beyond the batches being
    // filled and consumed.
    static constexpr size_t Frames = 16384, MostWaiting = 4;
    // False once the taker stopped.
    bool Put(TBatch &&batch) {
      std::unique_lock lock(FLock);
      // Put blocks while four batches wait. After Stop it returns false at once, which ends
      // ReadInto.
      FRoom.wait(lock, [this] { return FWaiting.size() < MostWaiting || FStopped; });
      if (FStopped)
        return false;
      FWaiting.push_back(std::move(batch));
      FReady.notify_one();
      return true;
    }
    void End() {
      std::lock_guard lock(FLock);
      // Setting FEnded lets Take return false on an empty queue instead of blocking.
      FEnded = true;
      FReady.notify_one();
    }
    // The next batch; false at the end.
    bool Take(TBatch &batch) {
      std::unique_lock lock(FLock);
      FReady.wait(lock, [this] { return !FWaiting.empty() || FEnded; });
      // After End, batches still waiting are handed out before Take reports the end.
      if (FWaiting.empty())
        return false;
      batch = std::move(FWaiting.front());
      FWaiting.pop_front();
      // Each taken batch frees a place, waking a Put that is blocked on a full queue.
      FRoom.notify_one();
      return true;
    }
    void Stop() {
      std::lock_guard lock(FLock);
      // Stop is called from the taking thread, so only a Put blocked on room needs waking.
      FStopped = true;
      FRoom.notify_one();
    }
    // A batch taken, emptied for the reading to fill again (its memory
    // already mapped), and an empty one to fill.
    void Recycle(TBatch &&batch) {
      // Clearing happens before the lock is taken, so the lock is held only for the push.
      batch.Clear();
      std::lock_guard lock(FLock);
      FSpare.push_back(std::move(batch));
    }
    TBatch Empty() {
      std::lock_guard lock(FLock);
      // A fresh batch reserves a full batch of rows; a spare batch already has that capacity.
      if (FSpare.empty()) {
        TBatch fresh;
        fresh.Rows.reserve(Frames);
        return fresh;
      }
      TBatch spare = std::move(FSpare.back());
      FSpare.pop_back();
      return spare;
    }

  private:
    std::mutex FLock;
    std::condition_variable FReady, FRoom;
    std::deque<TBatch> FWaiting;
    std::vector<TBatch> FSpare;
    bool FEnded = false, FStopped = false;
  };

  // The frames the filters pass, up to most (0: all), into batches.
  void ReadInto(TBatches &batches, size_t most) {
    TBatch batch = batches.Empty();
    // count only grows for frames that pass every filter, so most limits the frames returned, not
    // the frames read.
    size_t count = 0;
    TLogRecord r;
    while ((most == 0 || count < most) && FOpened.Reader->Next(r)) {
      // Filters apply in order: channel, identifier, then time. A frame that fails any of them is
      // read past without being counted.
      if (!FChannels.empty() && !FChannels[r.Frame.Channel])
        continue;
      if (FIds && !FIds->PassesFrame(r.Frame))
        continue;
      const double t = static_cast<double>(r.WallUs) / 1e6;
      // The time range is half-open: with start 1.0 and end 2.0, a frame at 1.0 is kept and one at
      // 2.0 is not.
      if ((FStart && t < *FStart) || (FEnd && t >= *FEnd))
        continue;
      batch.Add(r);
      ++count;
      if (batch.Size() == TBatches::Frames) {
        // A false from Put means the taker has stopped, so reading ends without End, since nothing
        // will take more.
        if (!batches.Put(std::move(batch)))
          return;
        batch = batches.Empty();
      }
    }
    // A partial last batch is handed over before End, so Take sees it before the end.
    if (batch.Size() != 0)
      batches.Put(std::move(batch));
    batches.End();
  }

  TOpenedLogs FOpened;
  std::optional<TIdFilter> FIds;
  std::vector<bool> FChannels;
  std::optional<double> FStart, FEnd;
};

// Raises ValueError for a missing column; otherwise the column is converted to a C-contiguous
// array of T, casting other dtypes.
template <typename T> py::array_t<T> Need(const py::dict &frames, const char *name) {
  if (!frames.contains(name))
    throw py::value_error(std::string("frames: no column \"") + name + "\"");
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(frames[name]);
}

// Frames from columns: id and data (rows of up to 64 bytes) are needed;
// time (or time_ns), length and the flags are taken where given.
std::vector<TLogRecord> Records(const py::dict &frames) {
  const auto ids = Need<int64_t>(frames, "id");
  const auto data = Need<uint8_t>(frames, "data");
  const py::ssize_t n = ids.size();
  // data must be two-dimensional, with one row per id and at most MaxFdDataLength columns.
  if (data.ndim() != 2 || data.shape(0) != n || data.shape(1) > MaxFdDataLength)
    throw py::value_error("frames: data must be rows of at most 64 bytes, one a frame");
  auto optional = [&](const char *name) -> std::optional<py::array_t<int64_t>> {
    if (!frames.contains(name) || frames[name].is_none())
      return std::nullopt;
    auto a = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(frames[name]);
    if (!a || a.size() != n)
      throw py::value_error(std::string("frames: column \"") + name + "\" has not one value a frame");
    return a;
  };
  std::optional<py::array_t<double>> time;
  // time is read only when time_ns is absent, so time_ns takes precedence.
  if (frames.contains("time") && !frames.contains("time_ns")) {
    time = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(frames["time"]);
    if (!time || time->size() != n)
      throw py::value_error("frames: column \"time\" has not one value a frame");
  }
  const auto timeNs = optional("time_ns"), channel = optional("channel"), length = optional("length"),
             direction = optional("direction");
  const auto extended = optional("extended"), remote = optional("remote"), fd = optional("fd"), brs = optional("brs"),
             esi = optional("esi"), error = optional("error");
  std::vector<TLogRecord> out(static_cast<size_t>(n));
  for (py::ssize_t i = 0; i < n; ++i) {
    TLogRecord &r = out[static_cast<size_t>(i)];
    TFrame &f = r.Frame;
    const int64_t id = ids.at(i);
    if (id < 0 || id > ExtendedIdMask)
      throw py::value_error("frames: row " + std::to_string(i) + ": identifier " + std::to_string(id) +
                            " is no CAN identifier");
    auto flag = [&](const std::optional<py::array_t<int64_t>> &a) { return a && a->at(i) != 0; };
    // Without an extended column, a frame is extended when its id exceeds the standard mask: 0x7FF
    // stays standard and 0x800 becomes extended.
    const bool ext = extended ? flag(extended) : id > StandardIdMask;
    f.ID = static_cast<uint32_t>(id);
    f.Flags =
        static_cast<uint8_t>((ext ? frameflag::Extended : 0) | (flag(remote) ? frameflag::Remote : 0) |
                             (flag(fd) ? frameflag::Fd : 0) | (flag(brs) ? frameflag::BitRateSwitch : 0) |
                             (flag(esi) ? frameflag::ErrorStateIndicator : 0) | (flag(error) ? frameflag::Error : 0));
    // Without a length column, each row's length is the data width. Data 64 bytes wide therefore
    // passes only on rows whose fd flag is set.
    const int64_t len = length ? length->at(i) : data.shape(1);
    if (len < 0 || len > (IsFd(f) ? MaxFdDataLength : MaxDataLength))
      throw py::value_error("frames: row " + std::to_string(i) + ": a length of " + std::to_string(len) +
                            " bytes, which " + (IsFd(f) ? "an FD frame" : "a classic frame") + " cannot have");
    // An FD length is turned into its code by FdDlc; a classic length is its own DLC.
    f.DLC = static_cast<uint8_t>(IsFd(f) ? FdDlc(static_cast<int>(len)) : len);
    const int64_t bus = channel ? channel->at(i) : 1;
    if (bus < 1 || bus > MaxChannel)
      throw py::value_error("frames: row " + std::to_string(i) + ": bus " + std::to_string(bus) +
                            " (buses count from 1 to 255)");
    f.Channel = static_cast<uint8_t>(bus);
    f.Direction = direction && direction->at(i) ? TDirection::Tx : TDirection::Rx;
    // Copies the full row width, not just len bytes; the check above keeps that width within
    // MaxFdDataLength.
    std::memcpy(f.Data, data.data(i, 0), static_cast<size_t>(std::min<py::ssize_t>(data.shape(1), MaxFdDataLength)));
    // time_ns is truncated to microseconds and time rounded to the nearest one, so 2.5 s gives
    // 2,500,000. With neither column, every time is 0.
    r.WallUs = timeNs ? timeNs->at(i) / 1000 : time ? static_cast<int64_t>(std::llround(time->at(i) * 1e6)) : 0;
  }
  return out;
}

py::dict Write(const std::string &path, const py::dict &frames, std::optional<std::string> format) {
  // An explicit format key wins over the format told by the path's extension.
  const TLogFormatInfo *info = format ? LogFormatForKey(*format) : LogFormatOfExtension(QString::fromStdString(path));
  if (!info)
    throw py::value_error(format ? "format: no format " + *format
                                 : "the format of " + path + " cannot be told by its name: give format=");
  if (!info->Writer)
    throw py::value_error(std::string("format: ") + info->Key + " is read, not written");
  std::vector<TLogRecord> records = Records(frames);
  // Times are written relative to the first record: WallUs 5,000,000 and 5,250,000 become TimeUs 0
  // and 250,000, with start passed on as the base.
  const int64_t start = records.empty() ? 0 : records.front().WallUs;
  for (TLogRecord &r : records)
    r.Frame.TimeUs = r.WallUs - start;
  const std::unique_ptr<TLogWriter> writer = info->Writer();
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file as it was.
  QSaveFile file(QString::fromStdString(path));
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    py::gil_scoped_release free;
    ok = WriteRecords(file, *writer, start, records.size(), [&](size_t i, TLogRecord &r) {
      r = records[i];
      return true;
    });
  }
  if (!ok || !file.commit())
    RaiseOs(path + ": " + file.errorString().toStdString());
  py::dict summary;
  // written is the record count minus those the writer refused; not_written maps each refusal
  // reason to its count.
  summary["written"] = records.size() - writer->Refused();
  py::dict refused;
  for (const auto &[why, n] : writer->RefusedByReason())
    refused[why] = n;
  summary["not_written"] = refused;
  return summary;
}

// A database and the one decoding of it, column by column.
class TPyDatabase {
public:
  explicit TPyDatabase(const std::string &path) {
    // A file that cannot be read raises OSError; one that is read but yields no database raises
    // ValueError. Problems in a loaded database are kept rather than raised.
    TDatabaseFile file = ReadDatabaseFile(path);
    if (!file.Database) {
      if (!file.Readable)
        RaiseOs(path + ": " + file.Error);
      throw py::value_error(path + ": " + file.Error);
    }
    FDb = std::move(*file.Database);
    FProblems = DatabaseProblems(FDb, path);
  }
  const std::vector<std::string> &Problems() const { return FProblems; }
  std::vector<std::string> Messages() const {
    std::vector<std::string> names;
    for (const TDbMessage &m : FDb.Messages)
      names.push_back(m.Name);
    return names;
  }
  // Per message: its frames' times and a column per signal (NaN where a
  // frame does not carry it), value names as texts where asked.
  py::dict Decode(const py::dict &frames, bool names) {
    const auto ids = Need<int64_t>(frames, "id");
    const auto data = Need<uint8_t>(frames, "data");
    const py::ssize_t n = ids.size();
    if (data.ndim() != 2 || data.shape(0) != n || data.shape(1) > MaxFdDataLength)
      throw py::value_error("frames: data must be rows of at most 64 bytes, one a frame");
    const auto time = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(frames["time"]);
    auto column = [&](const char *name) -> std::optional<py::array_t<int64_t>> {
      if (!frames.contains(name))
        return std::nullopt;
      return py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(frames[name]);
    };
    const auto extended = column("extended"), length = column("length"), error = column("error"),
               remote = column("remote");
    struct TOut {
      TGrowing<double> Time;
      std::vector<TGrowing<double>> Values;
      std::vector<std::vector<std::string>> Names;
    };
    std::vector<TOut> out(FDb.Messages.size());
    // Which messages have multiplexed signals (the others carry them all).
    std::vector<bool> paged(FDb.Messages.size(), false);
    // A message counts as paged when any of its signals has a Switch of 0 or more; only those
    // messages need SignalsPresent for each frame.
    for (size_t k = 0; k < FDb.Messages.size(); ++k)
      for (const TSignal &sig : FDb.Messages[k].Signals)
        paged[k] = paged[k] || sig.Switch >= 0;
    const int64_t *idAt = ids.data();
    const int64_t *extAt = extended ? extended->data() : nullptr, *lenAt = length ? length->data() : nullptr,
                  *errAt = error ? error->data() : nullptr, *remAt = remote ? remote->data() : nullptr;
    // A time column whose length differs from id's leaves every time at 0.0.
    const double *timeAt = time.size() == n ? time.data() : nullptr;
    {
      py::gil_scoped_release free;
      std::vector<bool> all;
      for (py::ssize_t i = 0; i < n; ++i) {
        // Error and remote frames are skipped, so they add no rows.
        if ((errAt && errAt[i]) || (remAt && remAt[i]))
          continue;
        const uint32_t id = static_cast<uint32_t>(idAt[i]);
        // Uses the same extended rule as Records: without a column, ids above the standard mask
        // count as extended.
        const bool ext = extAt ? extAt[i] != 0 : id > StandardIdMask;
        const TDbMessage *m = FDb.Find(id, ext);
        if (!m)
          continue;
        // The message's index in FDb.Messages selects its output slot.
        const size_t k = static_cast<size_t>(m - FDb.Messages.data());
        TOut &o = out[k];
        // Signal columns are created on a message's first frame, so messages never seen cost
        // nothing and are left out of the result.
        if (o.Values.empty()) {
          o.Values.resize(m->Signals.size());
          if (names)
            o.Names.resize(m->Signals.size());
        }
        o.Time.Push(timeAt ? timeAt[i] : 0.0);
        const uint8_t *bytes = data.data(i, 0);
        const int len = lenAt ? static_cast<int>(lenAt[i]) : static_cast<int>(data.shape(1));
        // all is recomputed for each frame of a paged message and read only for that frame.
        if (paged[k])
          all = SignalsPresent(*m, bytes, len);
        for (size_t s = 0; s < m->Signals.size(); ++s) {
          const TSignal &sig = m->Signals[s];
          uint64_t raw = 0;
          // A signal is present when the message is not paged or its multiplexer selects it, and
          // RawBits finds its bits within len bytes. Otherwise the row gets NaN and an empty name.
          const bool present = (!paged[k] || all[s]) && RawBits(sig, bytes, len, raw);
          o.Values[s].Push(present ? Physical(sig, raw) : std::nan(""));
          if (names) {
            const std::string *text = present ? ValueText(sig, raw) : nullptr;
            o.Names[s].push_back(text ? *text : std::string());
          }
        }
      }
    }
    py::dict result;
    for (size_t k = 0; k < out.size(); ++k) {
      TOut &o = out[k];
      if (o.Time.Count() == 0)
        continue;
      const TDbMessage &m = FDb.Messages[k];
      py::dict columns;
      for (size_t s = 0; s < m.Signals.size(); ++s) {
        // A column with at least one value name becomes a list mixing names and numbers, such as
        // ["Off", 3.0]; a column with none stays a float array.
        if (names &&
            std::any_of(o.Names[s].begin(), o.Names[s].end(), [](const std::string &t) { return !t.empty(); })) {
          const py::array_t<double> values = o.Values[s].Array();
          const double *v = values.data();
          py::list texts;
          for (size_t i = 0; i < o.Names[s].size(); ++i)
            texts.append(o.Names[s][i].empty() ? py::object(py::float_(v[i])) : py::object(py::str(o.Names[s][i])));
          columns[py::str(m.Signals[s].Name)] = texts;
        } else {
          columns[py::str(m.Signals[s].Name)] = o.Values[s].Array();
        }
      }
      // Each message maps to a tuple of its times and a dict of signal columns, all with one row
      // per frame of that message.
      result[py::str(m.Name)] = py::make_tuple(o.Time.Array(), columns);
    }
    return result;
  }

private:
  TDatabase FDb;
  std::vector<std::string> FProblems;
};

// The adapter, opened through the communication thread the window uses:
// python-can's bus for it (molvar.can_bus) sends and receives through it.
class TPyAdapter {
public:
  TPyAdapter(const std::string &serial, int bitRate, bool loopback, const std::vector<py::dict> &filters) {
    // Raises ValueError for a bit rate that SpeedOfBitRate does not know, and OSError when opening
    // or the set-up fails.
    const std::optional<int> speed = SpeedOfBitRate(bitRate);
    if (!speed)
      throw py::value_error("bitrate: " + std::to_string(bitRate) +
                            " bit/s is none the adapter has (10000, 20000, 50000, 100000, 125000, 250000, 500000, "
                            "1000000)");
    TBusConfig config;
    config.Speed = static_cast<uint8_t>(*speed);
    config.LoopbackMode = loopback ? 1 : 0;
    // Received frames are always queued; transmitted ones only while ReceiveOwn is on. FIn is
    // emptied only by Receive.
    FSession.AddSink([this](const TLogLine &line, int64_t wallUs) {
      if (line.Direction == TDirection::Rx || FOwn)
        FIn.emplace_back(line.Frame(), wallUs);
    });
    if (!FSession.Open(&FAdapter, serial))
      RaiseOs(serial.empty() ? std::string("no adapter could be opened")
                             : "the adapter " + serial + " could not be opened");
    if (!FSession.SendSetUp(config, Banks(filters)))
      RaiseOs("the adapter did not take its set-up");
  }
  ~TPyAdapter() { Close(); }

  // python-can's filters as the adapter's banks where they fit (a bank per
  // filter and kind); where they do not, every frame passes the adapter and
  // the bus filters them.
  static TFilterBanks Banks(const std::vector<py::dict> &filters) {
    // Each filter gives one setup per identifier kind, or only the kind its "extended" entry
    // names, so two filters without that entry take four banks.
    TFilterBanks banks = DefaultFilterBanks();
    std::vector<TFilterSetup> wanted;
    for (const py::dict &f : filters) {
      const uint32_t id = f["can_id"].cast<uint32_t>(), mask = f["can_mask"].cast<uint32_t>();
      const bool kindGiven = f.contains("extended");
      for (const bool extended : {false, true}) {
        if (kindGiven && f["extended"].cast<bool>() != extended)
          continue;
        TFilterSetup b;
        b.Active = 1;
        b.Mode = filtermode::IdAndMask;
        b.IDType = extended ? filterkind::Extended : filterkind::Standard;
        b.ID = id & (extended ? ExtendedIdMask : StandardIdMask);
        b.Mask = mask & (extended ? ExtendedIdMask : StandardIdMask);
        wanted.push_back(b);
      }
    }
    // With no filters, or more setups than banks, the default banks are kept, and the filtering is
    // left to the bus.
    if (wanted.empty() || wanted.size() > banks.size())
      return banks;
    // Banks past the wanted ones are reset to a default-constructed setup.
    for (size_t i = 0; i < banks.size(); ++i)
      banks[i] = i < wanted.size() ? wanted[i] : TFilterSetup{};
    return banks;
  }

  void ReceiveOwn(bool on) { FOwn = on; }

  // A frame handed to the adapter; false when it had no room within the
  // time (None: wait as long as it takes).
  bool Send(uint32_t id, bool extended, bool remote, const std::string &data, int dlc, std::optional<double> timeout) {
    if (!FSession.IsOpen())
      RaiseOs("the adapter is closed");
    // Classic frames only: up to MaxDataLength data bytes and a DLC code from 0 to 15.
    if (data.size() > MaxDataLength || dlc < 0 || dlc > 15)
      throw py::value_error("a frame of " + std::to_string(data.size()) + " bytes and length code " +
                            std::to_string(dlc) + ": the adapter sends classic frames of 0 to 8 bytes");
    if (id > (extended ? ExtendedIdMask : StandardIdMask))
      throw py::value_error("identifier " + std::to_string(id) + " is too large for its kind");
    TFrame f;
    f.ID = id;
    f.Flags = KindFlags(extended, remote);
    // A data frame's DLC is at least its data length, so 3 bytes with dlc 0 give DLC 3; a remote
    // frame keeps dlc as given.
    f.DLC = static_cast<uint8_t>(remote ? dlc : std::max<int>(dlc, static_cast<int>(data.size())));
    std::memcpy(f.Data, data.data(), data.size());
    // Without a timeout the deadline is 1e9 seconds away, so in effect the call waits until there
    // is room.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeout.value_or(1e9) * 1e6));
    py::gil_scoped_release free;
    // Polls every millisecond, letting the session receive meanwhile, until there is room or the
    // deadline passes. A false return means nothing was sent.
    while (!FSession.TransmitRoom()) {
      if (std::chrono::steady_clock::now() >= until)
        return false;
      FSession.Receive();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!FSession.TransmitOne(f))
      RaiseOs("the adapter went away");
    return true;
  }

  // The next frame received: (time, id, extended, remote, data, dlc, sent),
  // or None when none came within the time (None: wait).
  py::object Receive(std::optional<double> timeout) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeout.value_or(1e9) * 1e6));
    {
      py::gil_scoped_release free;
      for (;;) {
        // The session is polled only while no frame is queued; a closed session or a passed
        // deadline ends the wait at once.
        if (FIn.empty() && FSession.IsOpen())
          FSession.Receive();
        if (!FIn.empty() || !FSession.IsOpen() || std::chrono::steady_clock::now() >= until)
          break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    if (FIn.empty())
      return py::none();
    // Returns the time in seconds and data of exactly the payload's length.
    const auto [f, wallUs] = FIn.front();
    FIn.pop_front();
    return py::make_tuple(static_cast<double>(wallUs) / 1e6, MaskedId(f), IsExtended(f), IsRemote(f),
                          py::bytes(reinterpret_cast<const char *>(f.Data), static_cast<size_t>(PayloadLength(f))),
                          static_cast<int>(f.DLC), f.Direction == TDirection::Tx);
  }

  // Waits for the frames handed over to be sent, then closes the adapter.
  void Close() {
    if (!FSession.IsOpen())
      return;
    py::gil_scoped_release free;
    // Waits at most two seconds for queued frames, then closes regardless. An adapter already
    // closed returns at once, so the destructor's call after an explicit close does nothing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (FSession.Comm() && FSession.Comm()->WaitingFrames() > 0 && std::chrono::steady_clock::now() < until) {
      FSession.Receive();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FSession.Close();
  }

private:
  TVNI FAdapter;
  TSession FSession;
  bool FOwn = false;
  // Frames with their wall-clock microseconds, queued by the session's sink and taken by Receive.
  std::deque<std::pair<TFrame, int64_t>> FIn;
};

// The frames' transport protocol's transfers as columns: ISO-TP messages
// with what they say in UDS or OBD-II, or J1939's groups (in one frame or by
// a transport protocol) with what they say.
py::dict Transfers(const py::dict &frames, const std::string &protocol, bool extendedAddressing,
                   std::optional<std::string> ids) {
  // protocol selects the monitor; ids and extended_addressing are used only for isotp.
  std::unique_ptr<TTransportMonitor> monitor;
  if (protocol == "isotp") {
    TIsoTpOptions options;
    options.ExtendedAddressing = extendedAddressing;
    if (ids) {
      std::string why;
      options.Ids = TIdFilter::Parse(*ids, why);
      if (!options.Ids)
        throw py::value_error("ids: " + why);
    }
    monitor = MakeIsoTpMonitor(std::move(options));
  } else if (protocol == "j1939") {
    monitor = MakeJ1939Monitor();
  } else {
    throw py::value_error("protocol: \"" + protocol + "\" is none of isotp, j1939");
  }
  std::vector<TLogRecord> records = Records(frames);
  std::vector<TTransfer> transfers;
  {
    py::gil_scoped_release free;
    // The monitors time their transfers by the frames' own clock.
    for (TLogRecord &r : records) {
      // This way start and end come back in the same microseconds that Records took from time or
      // time_ns.
      r.Frame.TimeUs = r.WallUs;
      monitor->Take(r.Frame, transfers);
    }
    // Finish appends the transfers still open after the last frame, as broken.
    monitor->Finish(transfers);
  }
  std::vector<double> start, end;
  std::vector<int> channel, length, received, source, destination, priority;
  std::vector<int64_t> id;
  std::vector<bool> extended, transmitted, broken;
  std::vector<std::string> kind, address, meaning, problem;
  py::list payload;
  for (const TTransfer &t : transfers) {
    start.push_back(static_cast<double>(t.StartUs) / 1e6);
    end.push_back(static_cast<double>(t.EndUs) / 1e6);
    channel.push_back(t.Channel);
    kind.emplace_back(TransferKindText(t));
    id.push_back(t.Id);
    extended.push_back(t.Extended);
    address.push_back(TransferAddressText(t));
    source.push_back(t.Source);
    destination.push_back(t.Destination);
    priority.push_back(t.Priority);
    transmitted.push_back(t.Direction == TDirection::Tx);
    length.push_back(static_cast<int>(t.Length));
    received.push_back(static_cast<int>(TransferBytes(t)));
    payload.append(py::bytes(reinterpret_cast<const char *>(t.Payload.data()), t.Payload.size()));
    broken.push_back(t.Broken);
    problem.push_back(t.Problem);
    // meaning is left empty for broken transfers, whose reason is in problem.
    meaning.push_back(t.Broken ? std::string() : TransferSays(t));
  }
  py::dict out;
  out["start"] = py::array(py::cast(start));
  out["end"] = py::array(py::cast(end));
  out["channel"] = py::array(py::cast(channel));
  out["kind"] = kind;
  // ISO-TP: the sender's identifier; J1939: the group.
  out[protocol == "isotp" ? "id" : "pgn"] = py::array(py::cast(id));
  // The columns differ by protocol: isotp adds extended and address, while j1939 adds source,
  // destination and priority.
  if (protocol == "isotp") {
    out["extended"] = py::array(py::cast(extended));
    out["address"] = address;
  } else {
    out["source"] = py::array(py::cast(source));
    out["destination"] = py::array(py::cast(destination));
    out["priority"] = py::array(py::cast(priority));
  }
  out["transmitted"] = py::array(py::cast(transmitted));
  out["length"] = py::array(py::cast(length));
  out["received"] = py::array(py::cast(received));
  out["payload"] = payload;
  out["broken"] = py::array(py::cast(broken));
  out["problem"] = problem;
  out["meaning"] = meaning;
  return out;
}

} // namespace

// The class, method and argument names here form the Python interface, so renaming them changes
// what callers must write.
PYBIND11_MODULE(_molvar, m) {
  py::class_<TPyAdapter>(m, "Adapter")
      .def(py::init<const std::string &, int, bool, const std::vector<py::dict> &>(), py::arg("serial"),
           py::arg("bitrate"), py::arg("loopback"), py::arg("filters"))
      .def("send", &TPyAdapter::Send, py::arg("id"), py::arg("extended"), py::arg("remote"), py::arg("data"),
           py::arg("dlc"), py::arg("timeout"))
      .def("receive", &TPyAdapter::Receive, py::arg("timeout"))
      .def("receive_own", &TPyAdapter::ReceiveOwn, py::arg("on"))
      .def("close", &TPyAdapter::Close);
  m.doc() = "Molvar's engine: logs of CAN frames read and written, databases decoding them.";
  py::class_<TReader>(m, "Reader")
      .def(py::init<const std::vector<std::string> &, std::optional<std::string>, std::optional<std::vector<int>>,
                    std::optional<std::string>, std::optional<double>, std::optional<double>>(),
           py::arg("paths"), py::arg("format"), py::arg("channels"), py::arg("ids"), py::arg("start"), py::arg("end"))
      .def("read", &TReader::Read, py::arg("most"),
           "Up to most frames as columns (0: all that are left); none at the end.")
      .def("skipped", &TReader::Skipped, "What could not be read, by reason, and the first places.");
  m.def("write", &Write, py::arg("path"), py::arg("frames"), py::arg("format"),
        "Frames as columns written to a log file; what its format could not hold, by reason.");
  py::class_<TPyDatabase>(m, "Database")
      .def(py::init<const std::string &>(), py::arg("path"))
      .def_property_readonly("problems", &TPyDatabase::Problems)
      .def_property_readonly("messages", &TPyDatabase::Messages)
      .def("decode", &TPyDatabase::Decode, py::arg("frames"), py::arg("names"));
  // Returns the paths as strings, raising OSError the same way Reader does when none are found.
  m.def(
      "log_files",
      [](const std::vector<std::string> &paths) {
        std::vector<std::string> out;
        for (const QString &f : LogFiles(paths))
          out.push_back(f.toStdString());
        return out;
      },
      py::arg("paths"), "The log files the paths name, a folder's in the order of their names.");
  m.def("transfers", &Transfers, py::arg("frames"), py::arg("protocol"), py::arg("extended_addressing"), py::arg("ids"),
        "The frames' transfers of a transport protocol as columns.");
  // Lists each format's key with whether it can be written.
  m.def("formats", [] {
    std::vector<std::pair<std::string, bool>> all;
    for (const TLogFormatInfo &f : LogFormats())
      all.emplace_back(f.Key, f.Writer != nullptr);
    return all;
  });
}
