/*
 * Reads a Standard MIDI File in two passes: checkedChunks and checkedTrack validate the byte
 * framing and rebuild a copy that libsmf can load without aborting, then readMidiFile loads that
 * copy through libsmf and walks its events into a MidiFile. LogCapture holds libsmf's GLib log for
 * the load, and any message it records fails the read. Meta events feed tempos, the first time
 * signature and track names through metaEvent and readMeta; channel events pair note-ons with
 * note-offs per track, channel and key.
 */
#include "tools/songtool/import_midi_file.h"

// glib.h before smf.h: the C header leaves the GLib declarations to its includer in C++.
#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace corv::songtool {
namespace {

// Reads `bytes` big-endian bytes from `at`, which the caller keeps within the span; 01 E0 gives
// 480.
uint32_t bigEndian(std::span<const uint8_t> b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + i];
  return v;
}

// A track chunk's events checked for their framing and written out again for libsmf, which
// aborts the process on some malformed tracks: every channel event with its status byte (libsmf
// reads a data byte after a system exclusive event as another one and aborts), and the events up
// to the End Of Track, appended when missing (libsmf aborts on a track whose events run out before
// one). Running status carries across meta and system exclusive events, as lenient readers do.
Result<std::vector<uint8_t>> checkedTrack(std::span<const uint8_t> d, size_t fileOffset, int track,
                                          const std::string& file) {
  // Offsets are reported from the start of the file: the chunk's data offset plus the position
  // within the track.
  const auto error = [&](const std::string& message, size_t at) {
    return Status::invalid("track " + std::to_string(track) + ": " + message,
                           Position{static_cast<long>(fileOffset + at), file, 0, 0});
  };
  // A variable-length quantity of at most four bytes.
  const auto quantity = [&](size_t& at, uint32_t& value) {
    // Seven bits per byte, with the high bit set on all but the last: 81 00 gives 128. A fifth
    // continuation byte, or the track ending mid-quantity, fails.
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at >= d.size()) return false;
      const uint8_t b = d[at++];
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  std::vector<uint8_t> out;
  const auto copy = [&](size_t from, size_t to) {
    out.insert(out.end(), d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to));
  };
  size_t at = 0;
  uint8_t running = 0;
  // Each pass copies one event's delta time as it stands, then the event with its status byte
  // restored.
  while (at < d.size()) {
    const size_t start = at;
    uint32_t delta = 0;
    if (!quantity(at, delta) || at >= d.size())
      return error("an event's time is cut short or longer than four bytes", start);
    copy(start, at);
    const size_t event = at;
    const uint8_t status = d[at];
    if (status == 0xFF || status == 0xF0 || status == 0xF7) {
      // A meta event has a type byte between 0xFF and its length; a system exclusive event's
      // length follows the status directly.
      at += status == 0xFF ? 2 : 1;
      uint32_t length = 0;
      if (at > d.size() || !quantity(at, length) || length > d.size() - at)
        return error("an event runs past the end of its track", event);
      at += length;
      copy(event, at);
      // Stops at the first End Of Track (meta type 0x2F); any bytes after it are not copied.
      if (status == 0xFF && d[event + 1] == 0x2F) return out;
      continue;
    }
    // Left here: the status bytes from 0xF1 up other than 0xF7 and 0xFF.
    if (status >= 0xF0) return error("a system message has no place in a MIDI file", event);
    // A data byte in the status position reuses the last status, which meta and system exclusive
    // events leave unchanged.
    if (status & 0x80) {
      running = status;
      ++at;
    } else if (running == 0) {
      return error("a data byte where the track's first event needs a status byte", event);
    }
    const int kind = running & 0xF0;
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the other channel
    // messages carry two.
    const size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (dataBytes > d.size() - at) return error("an event runs past the end of its track", event);
    for (size_t i = 0; i < dataBytes; ++i) {
      if (d[at + i] & 0x80) return error("a status byte where a data byte belongs", at + i);
    }
    // The status byte is written for every channel event, so the copy never relies on running
    // status.
    out.push_back(running);
    copy(at, at + dataBytes);
    at += dataBytes;
  }
  // Reached only when the data ran out without an End Of Track: one is appended with a zero delta.
  for (uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) out.push_back(b);
  return out;
}

// The file's header and track chunks checked for their framing, and copied without any other
// chunk: libsmf reads a track cut short as far as it goes and warns about foreign chunks, where
// the import wants a clear error for the one and to skip the other.
Result<std::vector<uint8_t>> checkedChunks(std::span<const uint8_t> b, const std::string& file) {
  const auto error = [&](const std::string& message, size_t offset) {
    return Status::invalid(message, Position{static_cast<long>(offset), file, 0, 0});
  };
  if (b.size() < 4 || !std::equal(b.begin(), b.begin() + 4, "MThd"))
    return Status::invalid("not a Standard MIDI File (it does not start with \"MThd\")",
                           Position::inText(file, 1, 1));
  // 14 bytes: the chunk's ID and length, then format, track count and division, two bytes each.
  if (b.size() < 14) return error("truncated: the file ends inside its MThd header", b.size());
  const uint32_t headerLength = bigEndian(b, 4, 4);
  if (headerLength < 6)
    return error("the MThd header is " + std::to_string(headerLength) + " bytes long; it needs 6",
                 4);
  if (headerLength > b.size() - 8)
    return error("truncated: the file ends inside its MThd header", b.size());
  const uint32_t format = bigEndian(b, 8, 2);
  const uint32_t tracks = bigEndian(b, 10, 2);
  const uint32_t division = bigEndian(b, 12, 2);
  if (format == 2)
    return error("format 2 (independent sequences) is not supported; import takes format 0 and 1",
                 8);
  if (format > 2) return error("unknown MIDI file format " + std::to_string(format), 8);
  if (tracks == 0) return error("the header declares no tracks", 10);
  if (format == 0 && tracks != 1)
    return error("a format 0 file has one track; the header declares " + std::to_string(tracks),
                 10);
  // Bit 15 of the division marks SMPTE timing; otherwise it is ticks per quarter note.
  if (division & 0x8000)
    return error("the file is timed in SMPTE frames, not in beats; import needs beats", 12);
  if (division == 0) return error("the header gives 0 ticks per beat", 12);

  std::vector<uint8_t> out(b.begin(), b.begin() + 14);
  out[7] = 6;  // any extra header bytes are dropped
  uint32_t found = 0;
  // Chunks begin after the header's declared length, so extra header bytes are skipped.
  size_t at = 8 + headerLength;
  // Only MTrk chunks count toward the declared number; other chunks are stepped over, and anything
  // after the last declared track is never read.
  while (found < tracks) {
    if (at >= b.size())
      return error("truncated: the header declares " + std::to_string(tracks) +
                       " tracks, the file holds " + std::to_string(found),
                   b.size());
    if (b.size() - at < 8) return error("truncated: the file ends inside a chunk header", at);
    const uint32_t length = bigEndian(b, at + 4, 4);
    const bool isTrack = std::equal(b.begin() + at, b.begin() + at + 4, "MTrk");
    // Written as a subtraction because at + 8 is known to lie within the file here, so it cannot
    // overflow as at + 8 + length could.
    if (length > b.size() - at - 8) {
      return error("truncated: " +
                       (isTrack ? "track " + std::to_string(found + 1) : std::string("a chunk")) +
                       " declares " + std::to_string(length) + " bytes, only " +
                       std::to_string(b.size() - at - 8) + " remain",
                   at);
    }
    if (isTrack) {
      auto events = checkedTrack(b.subspan(at + 8, length), at + 8, found + 1, file);
      if (!events) return events.status();
      for (const char c : {'M', 'T', 'r', 'k'}) out.push_back(static_cast<uint8_t>(c));
      // The length is rewritten big-endian from the rebuilt events, which may be longer (status
      // bytes restored, End Of Track added) or shorter (bytes after End Of Track dropped) than the
      // chunk read.
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(events->size() >> shift));
      out.insert(out.end(), events->begin(), events->end());
      ++found;
    }
    at += 8 + length;
  }
  return out;
}

// libsmf's complaints during one load, from its GLib log domain.
struct LogCapture {
  std::vector<std::string> messages;
  guint handler = 0;

  LogCapture() {
    // The handler covers every level of the libsmf domain for the object's lifetime; `this` is its
    // user data, hence the deleted copies.
    handler = g_log_set_handler(
        "libsmf",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        &LogCapture::record, this);
  }
  ~LogCapture() { g_log_remove_handler("libsmf", handler); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static void record(const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
    // Only errors, criticals and warnings are kept, with libsmf's own prefix removed, so
    // messages[0] reads as a plain reason.
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))) return;
    std::string m = message ? message : "";
    for (const char* prefix : {"SMF error: ", "SMF warning: "}) {
      if (m.rfind(prefix, 0) == 0) m.erase(0, std::string(prefix).size());
    }
    static_cast<LogCapture*>(self)->messages.push_back(m);
  }
};

struct SmfDeleter {
  void operator()(smf_t* smf) const { smf_delete(smf); }
};

// A meta event's type and data, or false when it is not one (or is malformed).
bool metaEvent(const smf_event_t* e, int& type, std::span<const uint8_t>& data) {
  const int n = e->midi_buffer_length;
  const uint8_t* b = e->midi_buffer;
  if (n < 3 || b[0] != 0xFF) return false;
  type = b[1];
  uint32_t length = 0;
  int at = 2;
  // The length is a variable-length quantity of at most four bytes, at indices 2 to 5; the loop
  // stops on its last byte.
  for (; at < n && at < 6; ++at) {
    length = (length << 7) | (b[at] & 0x7F);
    if (!(b[at] & 0x80)) break;
  }
  // Fails when the buffer ends inside the length or its fourth byte still has the continuation
  // bit.
  if (at >= n || (b[at] & 0x80)) return false;
  ++at;
  if (length > static_cast<uint32_t>(n - at)) return false;
  data = {b + at, length};
  return true;
}

void readMeta(const smf_event_t* e, MidiFile& f, bool& sawTimeSignature) {
  int type = 0;
  std::span<const uint8_t> d;
  if (!metaEvent(e, type, d)) return;
  // Tempo: three bytes of microseconds per beat; a zero tempo is not recorded.
  if (type == 0x51 && d.size() == 3) {
    const int us = static_cast<int>(bigEndian(d, 0, 3));
    if (us > 0) f.tempos.push_back({e->time_pulses, us, e->time_seconds});
  } else if (type == 0x58 && d.size() >= 2 && !sawTimeSignature) {
    sawTimeSignature = true;
    if (d[0] > 0 && d[1] < 8) {
      f.timeSignatureNumerator = d[0];
      f.timeSignatureDenominator = 1 << d[1];
    }
  } else if (type == 0x03 && e->track_number >= 1 && e->track_number <= f.trackCount) {
    std::string& name = f.trackNames[e->track_number - 1];
    if (name.empty()) name.assign(d.begin(), d.end());
  }
}

}  // namespace

Result<MidiFile> readMidiFile(std::span<const uint8_t> bytes, const std::string& file) {
  auto clean = checkedChunks(bytes, file);
  if (!clean) return clean.status();

  // Constructed before the load, so every libsmf message during it is captured; the handler is
  // removed when the read returns.
  LogCapture log;
  std::unique_ptr<smf_t, SmfDeleter> smf(
      smf_load_from_memory(clean->data(), static_cast<int>(clean->size())));
  // Any captured message fails the read, a warning included; the first one is given as the reason.
  if (!smf || !log.messages.empty()) {
    const std::string why = log.messages.empty() ? "libsmf could not read it" : log.messages[0];
    return Status::invalid("not a valid MIDI file: " + why, Position::inText(file));
  }

  MidiFile f;
  f.format = smf->format;
  f.ticksPerBeat = smf->ppqn;
  f.trackCount = smf->number_of_tracks;
  f.trackNames.resize(f.trackCount);
  // Indexed by track number from 1, with slot 0 unused; each holds the track's last event time,
  // which ends notes never released.
  std::vector<int64_t> trackEnd(f.trackCount + 1, 0);
  for (int t = 1; t <= f.trackCount; ++t) {
    smf_track_t* track = smf_get_track_by_number(smf.get(), t);
    if (smf_event_t* last = track ? smf_track_get_last_event(track) : nullptr)
      trackEnd[t] = last->time_pulses;
  }

  // Sounding notes by (track, channel, key): a note-on of a sounding key ends it first, as one
  // voice per key would.
  std::map<std::tuple<int, int, int>, size_t> sounding;
  const auto release = [&](int track, int channel, int key, int64_t tick) {
    auto it = sounding.find({track, channel, key});
    if (it == sounding.end()) return;
    f.notes[it->second].endTick = tick;
    f.notes[it->second].unreleased = false;
    sounding.erase(it);
  };
  bool sawTimeSignature = false;
  // The pairing depends on event order: a note-off ends whichever note is sounding for its track,
  // channel and key.
  while (smf_event_t* e = smf_get_next_event(smf.get())) {
    if (e->midi_buffer_length < 1) continue;
    const uint8_t status = e->midi_buffer[0];
    if (status == 0xFF) {
      readMeta(e, f, sawTimeSignature);
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      ++f.ignored.sysex;
      continue;
    }
    // Skips data bytes without a status and system messages.
    if (status < 0x80 || status >= 0xF0) continue;
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    const int d1 = e->midi_buffer_length > 1 ? e->midi_buffer[1] : 0;
    const int d2 = e->midi_buffer_length > 2 ? e->midi_buffer[2] : 0;
    const int track = e->track_number;
    // A note-on with velocity 0 falls to the next branch as a note-off; a note-on of a key already
    // sounding ends that note at this tick first.
    if (kind == 0x90 && d2 > 0) {
      release(track, channel, d1, e->time_pulses);
      MidiNote n;
      n.track = track;
      n.channel = channel;
      n.key = d1;
      n.velocity = d2;
      n.startTick = n.endTick = e->time_pulses;
      n.startSeconds = e->time_seconds;
      n.unreleased = true;
      sounding[{track, channel, d1}] = f.notes.size();
      f.notes.push_back(n);
    } else if (kind == 0x80 || kind == 0x90) {
      release(track, channel, d1, e->time_pulses);
    } else if (kind == 0xC0) {
      f.programs.push_back({e->time_pulses, track, channel, d1});
    } else if (kind == 0xB0 && d1 == 7) {
      f.volumes.push_back({e->time_pulses, track, channel, d2});
    } else if (kind == 0xB0) {
      ++f.ignored.controllers;
    } else if (kind == 0xE0) {
      ++f.ignored.pitchBends;
    } else {
      // Left for this branch: polyphonic aftertouch (0xA0) and channel pressure (0xD0).
      ++f.ignored.aftertouch;
    }
  }
  for (const auto& [where, index] : sounding) {
    MidiNote& n = f.notes[index];
    // Notes still sounding end at their track's last event, and never before they start.
    n.endTick = std::max(n.startTick, trackEnd[std::get<0>(where)]);
  }
  // Stable, so notes equal in start, track, channel and key keep their reading order.
  std::stable_sort(f.notes.begin(), f.notes.end(), [](const MidiNote& a, const MidiNote& b) {
    return std::tie(a.startTick, a.track, a.channel, a.key) <
           std::tie(b.startTick, b.track, b.channel, b.key);
  });
  return f;
}

}  // namespace corv::songtool
