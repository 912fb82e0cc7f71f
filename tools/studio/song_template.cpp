/*
 * Supplies the YAML text a new song file starts from, as a raw string literal. The text defines
 * the tempo, four tracks with their instruments built from named modules, a master track chosen in
 * song.master, an order list naming one pattern, and that pattern's per-track note columns. Module
 * inputs refer to other modules of the same track by name, so renaming a module in this text means
 * renaming every input that names it.
 */
#include "tools/studio/song_template.h"

namespace corv::studio {

// The view points at a string literal with static storage, so it stays valid for the whole program
// and needs no copy or ownership.
std::string_view newSongTemplate() {
  // Each track's pattern text under patterns.start.tracks gives one cell per line, keyed by the
  // track names declared above. A pattern or track renamed in one place has to be renamed in the
  // others: song.order, song.master and these keys. Changes here are held by a test to compile
  // without a warning, so any edit must keep every referenced module, input and track name
  // consistent across the text.
  return R"yaml(# A new song. Edit it in the studio: the pattern grid, the order list, or this text.
song:
  ticks_per_row: 23          # 23 Blocks per row; with 4 rows per beat, 191.74 BPM
  rows_per_beat: 4
  master: master
  order: [start]

tracks:
  - name: lead
    note_columns: 1
    volume: 30%
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: filt, right: filt, send0: filt}
          params: {send0_bus: 0, send0_follows_volume: 1}
        - name: pitch
          kind: VoicePitch
        - name: osc
          kind: Oscillator
          params: {shape: saw, harmonic_limit: h6}
          inputs: {frequency: pitch}
        - name: env
          kind: Envelope
          params: {attack: 10 ms, decay: 0.3 s, sustain: 50%, release: 0.2 s, time_scale: 1,
                   attack_curve: -1.6, decay_curve: -1.6, release_curve: -1.6}
        - name: amp
          kind: Multiply
          inputs: {a: osc, b: env}
        - name: filt
          kind: Filter
          params: {type: lowpass, cutoff: 2 kHz, resonance: 20}
          inputs: {input: amp}

  - name: bass
    note_columns: 1
    volume: 35%
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: amp, right: amp}
        - name: pitch
          kind: VoicePitch
        - name: osc
          kind: Oscillator
          params: {shape: triangle}
          inputs: {frequency: pitch}
        - name: env
          kind: Envelope
          params: {attack: 10 ms, decay: 0.2 s, sustain: 70%, release: 0.1 s, time_scale: 1,
                   attack_curve: -1.6, decay_curve: -1.6, release_curve: -1.6}
        - name: amp
          kind: Multiply
          inputs: {a: osc, b: env}

  - name: hats
    note_columns: 1
    volume: 15%
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: filt, right: filt}
        - name: noise
          kind: Noise
        - name: env
          kind: Envelope
          params: {attack: 0 s, decay: 0.05 s, sustain: 0, release: 0.03 s, time_scale: 1,
                   attack_curve: -1.6, decay_curve: -1.6, release_curve: -1.6}
        - name: amp
          kind: Multiply
          inputs: {a: noise, b: env}
        - name: filt
          kind: Filter
          params: {type: highpass, cutoff: 6 kHz, resonance: 10}
          inputs: {input: amp}

  - name: master
    note_columns: 1          # the master renders one voice
    instrument:
      modules:
        - name: out
          kind: Output
          inputs: {left: mix_left, right: mix_right}
        - name: in_left
          kind: BusInput
          params: {source: 8}  # left channel of the other tracks' mix
        - name: in_right
          kind: BusInput
          params: {source: 9}  # right channel
        - name: sends
          kind: BusInput
          params: {source: 0}  # send bus 0 of the previous Block
        - name: echo
          kind: Delay
          params: {time: 0.25 s, gain: 0.503937, mode: 1}
          inputs: {input: sends}
        - name: mix_left
          kind: Mixer
          params: {gain0: 1, gain1: 0.5}
          inputs: {in0: in_left, in1: echo}
        - name: mix_right
          kind: Mixer
          params: {gain0: 1, gain1: 0.5}
          inputs: {in0: in_right, in1: echo}

patterns:
  start:
    rows: 16
    tracks:
      lead: |
        C-4
        ...
        ...
        ...
        E-4
        ...
        ...
        ...
        G-4
        ...
        ...
        ...
        OFF
      bass: |
        C-2
        ...
        ...
        ...
        ...
        ...
        ...
        ...
        G-1
        ...
        ...
        ...
        ...
        ...
        ...
        OFF
      hats: |
        C-5
        ...
        C-5
        ...
        C-5
        ...
        C-5
        ...
        C-5
        ...
        C-5
        ...
        C-5
        ...
        C-5
        ...
)yaml";
}

}  // namespace corv::studio
