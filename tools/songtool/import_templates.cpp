/*
 * Holds the import's instrument templates as a constant table, each with a name, a meaning, a
 * volume percent and YAML module lines. It answers lookups by template name, by General MIDI
 * program and by drum key. A program maps to one of 16 families by program/8, and the family names
 * the template to use. A drum key maps to its kind's note column in the kit through a key table;
 * any key not in the table goes to the percussion columns 5..7. Name lookups fall back to the
 * first template, "keys", so every lookup returns a reference into the static table.
 */
#include "tools/songtool/import_templates.h"

#include <array>
#include <cstddef>

namespace corv::songtool {
namespace {

// Pitch amounts carry the mode's offset: in semitones the amount -64 shifts by 24 (it adds 88),
// in octaves -89 by one octave and -88 by two (it adds 90).
constexpr InstrumentTemplate kTemplates[] = {
    {"keys", "a triangle with a little saw, decaying like a struck string", 20, R"(
- {name: out, kind: Output, inputs: {left: amp, right: amp, send0: amp}, params: {send0_bus: 0, send0_follows_volume: 1}}
- {name: pitch, kind: VoicePitch}
- {name: osc, kind: Oscillator, params: {shape: triangle}, inputs: {frequency: pitch}}
- {name: bright, kind: Oscillator, params: {shape: saw, harmonic_limit: h8}, inputs: {frequency: pitch}}
- {name: tone, kind: Mixer, params: {gain0: 1, gain1: 0.25}, inputs: {in0: osc, in1: bright}}
- {name: env, kind: Envelope, params: {attack: 0.01 s, decay: 0.8 s, sustain: 30%, release: 0.3 s, time_scale: 1.5, decay_curve: -0.5, attack_curve: 0, release_curve: 0}}
- {name: amp, kind: Multiply, inputs: {a: tone, b: env}}
)"},
    {"pluck", "a plucked string: a noise burst ringing in a comb", 45, R"(
- {name: out, kind: Output, inputs: {left: amp, right: amp, send0: amp}, params: {send0_bus: 0, send0_follows_volume: 1}}
- {name: pitch, kind: VoicePitch}
- {name: noise, kind: Noise, params: {colour: white}}
- {name: burst, kind: Filter, params: {type: lowpass, cutoff: 3500 Hz}, inputs: {input: noise}}
- {name: string, kind: Comb, params: {length: 240, damping: 0.3125, feedback: 1013/1023}, inputs: {excitation: burst, frequency: pitch}}
- {name: body, kind: Filter, params: {type: highpass, cutoff: 60 Hz}, inputs: {input: string}}
- {name: env, kind: Envelope, params: {sustain: 1, release: 0.15 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
- {name: amp, kind: Multiply, inputs: {a: body, b: env}}
)"},
    {"bass", "a filtered saw over a sine", 30, R"(
- {name: out, kind: Output, inputs: {left: amp, right: amp}}
- {name: pitch, kind: VoicePitch}
- {name: osc, kind: Oscillator, params: {shape: saw, harmonic_limit: h16}, inputs: {frequency: pitch}}
- {name: sub, kind: Oscillator, params: {shape: sine}, inputs: {frequency: pitch}}
- {name: env, kind: Envelope, params: {attack: 0.01 s, decay: 0.3 s, sustain: 60%, release: 0.08 s, time_scale: 1, decay_curve: -0.4, attack_curve: 0, release_curve: 0}}
- {name: filt, kind: Filter, params: {type: lowpass, cutoff: 300 Hz, resonance: 25, cutoff_mod_depth: 1200 Hz}, inputs: {input: osc, cutoff_mod: env}}
- {name: tone, kind: Mixer, params: {gain0: 1, gain1: 0.5}, inputs: {in0: filt, in1: sub}}
- {name: amp, kind: Multiply, inputs: {a: tone, b: env}}
)"},
    {"pad", "two detuned saws, filtered, with a slow attack and release", 22, R"(
- {name: out, kind: Output, inputs: {left: amp, right: amp, send0: amp}, params: {send0_bus: 0, send0_follows_volume: 1}}
- {name: pitch, kind: VoicePitch}
- {name: detune, kind: Pitch, params: {mode: cents, amount: 8}, inputs: {base: pitch}}
- {name: osc1, kind: Oscillator, params: {shape: saw, harmonic_limit: h16}, inputs: {frequency: pitch}}
- {name: osc2, kind: Oscillator, params: {shape: saw, harmonic_limit: h16}, inputs: {frequency: detune}}
- {name: tone, kind: Mixer, params: {gain0: 0.5, gain1: 0.5}, inputs: {in0: osc1, in1: osc2}}
- {name: filt, kind: Filter, params: {type: lowpass, cutoff: 1800 Hz, resonance: 10}, inputs: {input: tone}}
- {name: env, kind: Envelope, params: {attack: 0.3 s, decay: 0.5 s, sustain: 80%, release: 0.6 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
- {name: amp, kind: Multiply, inputs: {a: filt, b: env}}
)"},
    {"lead", "a filtered square that holds while the note does", 25, R"(
- {name: out, kind: Output, inputs: {left: amp, right: amp, send0: amp}, params: {send0_bus: 0, send0_follows_volume: 1}}
- {name: pitch, kind: VoicePitch}
- {name: osc, kind: Oscillator, params: {shape: pulse, harmonic_limit: h16}, inputs: {frequency: pitch}}
- {name: filt, kind: Filter, params: {type: lowpass, cutoff: 2500 Hz, resonance: 15}, inputs: {input: osc}}
- {name: env, kind: Envelope, params: {attack: 0.02 s, decay: 0.2 s, sustain: 70%, release: 0.15 s, time_scale: 1, attack_curve: 0, decay_curve: 0, release_curve: 0}}
- {name: amp, kind: Multiply, inputs: {a: filt, b: env}}
)"},
    {"drums", "a kit: each note column is one kind of drum (the VoiceInput picks it by voice)", 25,
     R"(
- {name: out, kind: Output, inputs: {left: kit, right: kit}}
- {name: kit, kind: VoiceInputPlain, inputs: {voice0: kick, voice1: snare, voice2: hat, voice3: kick, voice4: cymbal, voice5: perc}}
# kick (column 0) and toms (column 3): a sine falling two octaves onto the key's pitch
- {name: pitch, kind: VoicePitch}
- {name: drop, kind: Envelope, params: {decay: 0.05 s, time_scale: 1, decay_curve: -0.5, attack_curve: 0, release_curve: 0}}
- {name: sweep, kind: Pitch, params: {mode: semitones, amount: -64}, inputs: {base: pitch, mod: drop}}
- {name: body, kind: Oscillator, params: {shape: sine, phase_reset: 1}, inputs: {frequency: sweep}}
- {name: body_env, kind: Envelope, params: {decay: 0.4 s, time_scale: 1, decay_curve: -0.3, attack_curve: 0, release_curve: 0}}
- {name: kick, kind: Multiply, inputs: {a: body, b: body_env}}
# snare (column 1): high-passed noise and a tone two octaves above the key
- {name: noise, kind: Noise, params: {colour: white}}
- {name: snare_hp, kind: Filter, params: {type: highpass, cutoff: 1200 Hz, resonance: 20}, inputs: {input: noise}}
- {name: snare_env, kind: Envelope, params: {decay: 0.2 s, time_scale: 1, decay_curve: -0.6, attack_curve: 0, release_curve: 0}}
- {name: snare_noise, kind: Multiply, inputs: {a: snare_hp, b: snare_env}}
- {name: snare_pitch, kind: Pitch, params: {mode: octaves, amount: -88}, inputs: {base: pitch}}
- {name: snare_osc, kind: Oscillator, params: {shape: triangle, phase_reset: 1}, inputs: {frequency: snare_pitch}}
- {name: snare_tone_env, kind: Envelope, params: {decay: 0.1 s, time_scale: 1, decay_curve: -0.5, attack_curve: 0, release_curve: 0}}
- {name: snare_tone, kind: Multiply, inputs: {a: snare_osc, b: snare_tone_env}}
- {name: snare, kind: Mixer, params: {gain0: 1, gain1: 0.75}, inputs: {in0: snare_noise, in1: snare_tone}}
# hi-hats (column 2): short bright noise
- {name: hat_hp, kind: Filter, params: {type: highpass, cutoff: 7000 Hz, resonance: 20}, inputs: {input: noise}}
- {name: hat_env, kind: Envelope, params: {decay: 0.06 s, time_scale: 1, decay_curve: -0.5, attack_curve: 0, release_curve: 0}}
- {name: hat, kind: Multiply, inputs: {a: hat_hp, b: hat_env}}
# cymbals (column 4): long bright noise
- {name: cymbal_hp, kind: Filter, params: {type: highpass, cutoff: 5000 Hz, resonance: 10}, inputs: {input: noise}}
- {name: cymbal_env, kind: Envelope, params: {decay: 1 s, time_scale: 1.5, decay_curve: -0.8, attack_curve: 0, release_curve: 0}}
- {name: cymbal_amp, kind: Multiply, inputs: {a: cymbal_hp, b: cymbal_env}}
- {name: cymbal, kind: Mixer, params: {gain0: 0.5}, inputs: {in0: cymbal_amp}}
# other percussion (columns 5 to 7): a short tone an octave above the key
- {name: perc_pitch, kind: Pitch, params: {mode: octaves, amount: -89}, inputs: {base: pitch}}
- {name: perc_osc, kind: Oscillator, params: {shape: triangle, phase_reset: 1}, inputs: {frequency: perc_pitch}}
- {name: perc_env, kind: Envelope, params: {decay: 0.12 s, time_scale: 1, decay_curve: -0.5, attack_curve: 0, release_curve: 0}}
- {name: perc, kind: Multiply, inputs: {a: perc_osc, b: perc_env}}
)"},
    {"master", "the tracks' mix plus a reverb of send bus 0", 100, R"(
- {name: out, kind: Output, inputs: {left: left, right: right}}
- {name: mix_left, kind: BusInput, params: {source: mix_left}}
- {name: mix_right, kind: BusInput, params: {source: mix_right}}
- {name: sends, kind: BusInput, params: {source: bus0}}
- {name: reverb_left, kind: Reverb, params: {wet: 1, room: 1, comb_feedback: 53/63, allpass_feedback: 32/63, damping: 40/63, mix: 1}, inputs: {input: sends}}
- {name: reverb_right, kind: Reverb, params: {wet: 1, room: 1.140625, comb_feedback: 53/63, allpass_feedback: 32/63, damping: 40/63, mix: 1}, inputs: {input: sends}}
- {name: left, kind: Mixer, params: {gain0: 1, gain1: 0.25}, inputs: {in0: mix_left, in1: reverb_left}}
- {name: right, kind: Mixer, params: {gain0: 1, gain1: 0.25}, inputs: {in0: mix_right, in1: reverb_right}}
)"},
};

// Linear search over the seven templates. Every name this file passes in (the family instruments,
// "keys", "drums", "master") appears in kTemplates.
const InstrumentTemplate& byName(std::string_view name) {
  for (const InstrumentTemplate& t : kTemplates) {
    if (t.name == name) return t;
  }
  // An unknown name gets the first template, "keys".
  return kTemplates[0];
}

// The General MIDI program families, eight programs each.
struct Family {
  // The family's name, which programFamily returns.
  std::string_view name;
  // The name of the template passed to byName.
  std::string_view instrument;
};
// 16 families of eight programs cover 0..127, so program/8 indexes them: program 33 gives index 4,
// "bass", which plays the "bass" template, and program 81 gives index 10, "synth_lead", which
// plays "lead".
constexpr std::array<Family, 16> kFamilies = {{
    {"piano", "keys"},
    {"mallets", "pluck"},
    {"organ", "lead"},
    {"guitar", "pluck"},
    {"bass", "bass"},
    {"strings", "pad"},
    {"ensemble", "pad"},
    {"brass", "lead"},
    {"reed", "lead"},
    {"pipe", "lead"},
    {"synth_lead", "lead"},
    {"synth_pad", "pad"},
    {"synth_fx", "pad"},
    {"ethnic", "pluck"},
    {"percussive", "pluck"},
    {"effects", "pluck"},
}};

// General MIDI drum keys by kind; every other key is other percussion.
struct DrumKind {
  std::string_view name;
  // The first note column of the kit that this kind plays in.
  int first;
  // How many columns the kind may use, starting at first.
  int count;
  // Seven slots; shorter lists are padded with zeros by aggregate initialisation.
  std::array<int, 7> keys;  // 0 ends the list
};
// Each kind has one column, 0 to 4, matching the kit's voice0..voice4 inputs. Toms use column 3,
// which the kit wires to the kick sound, so a tom plays the falling sine at its own pitch.
constexpr DrumKind kDrumKinds[] = {
    {"kick", 0, 1, {35, 36}},
    {"snare", 1, 1, {37, 38, 39, 40}},
    {"hi-hat", 2, 1, {42, 44, 46}},
    {"tom", 3, 1, {41, 43, 45, 47, 48, 50}},
    {"cymbal", 4, 1, {49, 51, 52, 53, 55, 57, 59}},
};
// Any key not in the table goes to columns 5..7. Those three columns plus the five kinds' columns
// make the kit's eight.
constexpr DrumColumns kOtherPercussion = {"percussion", 5, 3};

}  // namespace

// A span over the whole constant array, including the drum kit and the master.
std::span<const InstrumentTemplate> instrumentTemplates() { return kTemplates; }

const InstrumentTemplate& programTemplate(int program) {
  // Out-of-range programs, including -1 for no program change, play "keys".
  if (program < 0 || program > 127) return byName("keys");
  return byName(kFamilies[program / 8].instrument);
}

std::string_view programFamily(int program) {
  // Out-of-range programs get an empty view, so the caller has no family name to use.
  if (program < 0 || program > 127) return {};
  return kFamilies[program / 8].name;
}

// Both templates are found by name in the same table.
const InstrumentTemplate& drumKitTemplate() { return byName("drums"); }
const InstrumentTemplate& masterTemplate() { return byName("master"); }

// Scans the kinds in table order and returns the first kind whose keys include this key. For
// example, key 42 gives hi-hat at column 2 with one column.
DrumColumns drumColumns(int key) {
  for (const DrumKind& kind : kDrumKinds) {
    for (int k : kind.keys) {
      // The k != 0 test stops the zero padding from matching, so key 0 falls through to other
      // percussion.
      if (k != 0 && k == key) return {kind.name, kind.first, kind.count};
    }
  }
  // For example, key 60 gives "percussion" with first 5 and count 3.
  return kOtherPercussion;
}

}  // namespace corv::songtool
