// The Python module vorn: argument conversion around the render entries that `vorn render`
// uses, the GIL released while the engine runs, vorn's errors as Python exceptions.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/midi/gm_options.h"
#include "python/array_render.h"
#include "python/call_inputs.h"
#include "python/note_song.h"
#include "python/random_patch.h"
#include "session/parameter_layout.h"
#include "session/patch_library.h"

namespace py = pybind11;

namespace vorn::python {
namespace {

// Carries Python calls into the render code and brings the results back as NumPy arrays, lists,
// dicts or Python exceptions. Note calls build a song from tuples, a patch and parameter
// overrides; file calls gather their arguments in a SongCall, turn them into render options and
// load the song from disk. Both then meet in renderToArray and hand the samples to toArray. The
// GIL is released only around work on C++ values, and is held again before a NumPy object is made
// or an error is translated. The module block at the end binds these functions to their Python
// names, defaults and help texts.
struct ParameterInfo {
  std::string name;
  std::string displayName;
  int minimum = 0;
  int maximum = 0;
  int defaultValue = 0;
};

// The list follows the order of the linked parameter layout. Each row is filled by position, so
// the braces below must match the field order of ParameterInfo: three neighbouring ints would swap
// without a compile error.
std::vector<ParameterInfo> parameterInfos() {
  std::vector<ParameterInfo> out;
  for (const ParameterSlot& slot : ParameterLayout::linked().globals()) {
    const CMachineParameter& p = *slot.info;
    out.push_back({p.name, p.description, p.minValue, p.maxValue, p.defaultValue});
  }
  return out;
}

std::vector<std::string> patchNames() {
  std::vector<std::string> out;
  for (const Patch& patch : factoryPatches()) out.push_back(patch.name);
  return out;
}

// The render as an array of (frames, channels) that owns the samples without a copy.
py::array_t<float> toArray(ArrayRender&& render) {
  // The vector moves to the heap because it must outlive this call: the array only points into it.
  // The capsule is the array's base object, and its deleter frees the vector once Python drops the
  // last reference. Without a base, pybind11 would copy the data instead. Needs the GIL, since it
  // creates Python objects.
  auto* samples = new std::vector<float>(std::move(render.samples));
  py::capsule owner(samples, [](void* p) { delete static_cast<std::vector<float>*>(p); });
  const auto channels = static_cast<py::ssize_t>(render.channels);
  // The samples are interleaved, so 96000 floats in stereo make 48000 frames. The strides below
  // say the same in bytes: 8 to the next frame and 4 to the next channel. channels must not be 0
  // here.
  const auto frames = static_cast<py::ssize_t>(samples->size()) / channels;
  return py::array_t<float>(
      {frames, channels},
      {channels * static_cast<py::ssize_t>(sizeof(float)), static_cast<py::ssize_t>(sizeof(float))},
      samples->data(), owner);
}

using NoteTuple = std::tuple<int, int, double, double>;

py::array_t<float> renderNotes(const std::vector<NoteTuple>& notes, const std::string& patch,
                               const std::optional<std::map<std::string, long long>>& params,
                               int rate, std::optional<double> seconds, int channels) {
  // pybind11 has already converted the arguments to C++ values, so nothing after the release below
  // touches a Python object.
  std::vector<NoteSpec> specs;
  for (const auto& [key, velocity, start, duration] : notes)
    specs.push_back(NoteSpec{key, velocity, start, duration});
  ArrayRender render;
  {
    // Lasts to the closing brace and takes the GIL back there, also when an exception leaves the
    // block, so that toArray and the error translation run with it held.
    py::gil_scoped_release unlocked;
    // 0 is what the file calls pass on for a rate or channel count that was not given. Notes have
    // no file to take one from, so it is refused here.
    if (rate == 0 || channels == 0)
      throw InputError("rate and channels must be given (8000..192000, 1 or 2)");
    // The patch fills every value first and params then overwrite the ones they name; the other
    // way round the patch would undo them.
    std::vector<int> values = patchValues(patch);
    if (params) applyParameters(values, *params);
    const Song song = noteSong(specs, values, seconds);
    ArrayRenderOptions options;
    options.sampleRate = rate;
    options.channels = channels;
    // With a length given the render stops at the rows' end and is cut or padded to it.
    if (seconds) options.tailSeconds = 0.0;
    render = renderToArray(song, options);
    if (seconds) {
      // The length is rounded to the nearest frame: 1.00001 s at 44100 is 44100.441, so 44100
      // frames, and twice as many floats in stereo. resize cuts a longer render and fills a
      // shorter one with zeros.
      const auto frames = static_cast<std::size_t>(std::llround(*seconds * rate));
      render.samples.resize(frames * static_cast<std::size_t>(channels), 0.0f);
    }
  }
  return toArray(std::move(render));
}

// The arguments of one file render. It is filled by position in fileCall, so a field added or
// moved here must be added or moved there too. A rate or channels of 0 means that the caller gave
// None.
struct SongCall {
  std::string path;
  int rate = 0;
  int channels = 0;
  std::optional<double> gain;
  std::optional<double> normalize;
  double tail = 10.0;
  std::optional<double> preroll;
  int block = SessionOptions::maxBlockSize;
  std::optional<int> threads;
  std::optional<std::string> patch;
  bool drums = true;
  bool gm = true;
  std::optional<std::string> map;
  // Set for render_midi, which refuses other song files; render_song leaves it false and takes
  // both kinds.
  bool midiOnly = false;
  bool effects = true;
};

// Translates the optional arguments into the plain numbers ArrayRenderOptions holds: an absent
// preroll becomes -1.0, outside its documented range of 0..600, and an absent thread count becomes
// 0.
ArrayRenderOptions fileOptions(const SongCall& call) {
  ArrayRenderOptions options;
  options.sampleRate = call.rate;
  options.channels = call.channels;
  options.gainDb = call.gain;
  options.normalizeDbfs = call.normalize;
  options.tailSeconds = call.tail;
  options.prerollSeconds = call.preroll.value_or(-1.0);
  options.blockSize = call.block;
  options.threads = call.threads.value_or(0);
  options.effects = call.effects;
  // Tested on the call and not on the options, where a given 0 and None have both become 0.
  if (call.threads && *call.threads == 0) throw InputError("threads 0 is not in 1..64");
  checkOptions(options);
  return options;
}

// Runs in three steps: options, routing, then load and render without the GIL. A bad option
// therefore raises before the song file is opened.
py::array_t<float> renderFile(const SongCall& call) {
  // The options before any reading, as the command checks its line first. Then the routing,
  // with the GIL held: the patch files it reads are kept for the process in storage that only
  // one thread may add to at a time.
  const ArrayRenderOptions options = fileOptions(call);
  const GmOptions gm = midiOptions(GmRequest{call.patch.value_or(""), call.drums ? "on" : "off",
                                             call.gm ? "on" : "off", call.map.value_or("")});
  ArrayRender render;
  {
    py::gil_scoped_release unlocked;
    const Song song = loadSongFile(call.path, gm);
    // Whether the file is MIDI is known only once it has been loaded. Testing before the render
    // means a wrong file costs the reading and no rendering.
    if (call.midiOnly && !song.fromMidi)
      throw InputError("'" + call.path + "' is not a MIDI file (it does not begin with MThd)");
    render = renderToArray(song, options);
  }
  return toArray(std::move(render));
}

// Pairs the values with their parameter names through slot.index, the same index randomPatchValues
// writes by. The std::map sorts by name, so the Python dict comes out in name order and not in
// table order. Its keys are those that render_notes accepts in params.
std::map<std::string, int> randomPatch(std::uint64_t seed,
                                       const std::optional<std::string>& family) {
  const std::vector<int> values = randomPatchValues(seed, family);
  std::map<std::string, int> out;
  for (const ParameterSlot& slot : ParameterLayout::linked().globals())
    out.emplace(slot.name(), values[static_cast<std::size_t>(slot.index)]);
  return out;
}

constexpr const char* randomPatchDoc =
    R"(A random patch as {parameter name: raw value}, every global parameter.

A factory patch (of family, when given: "Leads", "Pads", ...) is the starting point, then about
half of the parameters move by up to a quarter of their range, so most draws make a sound that
is neither silent nor clipped. The same seed gives the same patch on every machine and release
of this module's patch library. Use it as render_notes(notes, params=vorn.random_patch(seed)).
Raises KeyError for an unknown family.)";

// pybind11 calls this with the exception that left a bound function. A type not caught here leaves
// again through the rethrow, which is how pybind11 learns to try its next translator. Clauses are
// tried from the top, so InputError has to stay below any error type derived from it.
void translateErrors(std::exception_ptr error) {
  try {
    // Rethrowing a null exception_ptr is undefined behaviour, hence the test.
    if (error) std::rethrow_exception(error);
  } catch (const UnknownName& e) {
    PyErr_SetString(PyExc_KeyError, e.what());
  } catch (const MissingFile& e) {
    PyErr_SetString(PyExc_FileNotFoundError, e.what());
  } catch (const InputError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  }
}

constexpr const char* moduleDoc =
    R"(vorn, the polyphonic subtractive synthesizer, rendering into NumPy.

Renders are float32 arrays shaped (frames, channels), full scale 1.0. The same call gives the
same bits on every run, on every thread count and whatever else the process runs; renders release
the GIL, so threads render side by side.

    import vorn
    audio = vorn.render_notes([(69, 100, 0.0, 1.0)], patch="Saw Lead", seconds=2.0)
)";

constexpr const char* renderNotesDoc = R"(Render notes on one instance of the machine.

notes: a sequence of (key, velocity, start_seconds, duration_seconds); key is the MIDI key
    0..119 (69 is A4, 440 Hz), velocity 1..127. Each note takes the lowest free track; at most
    20 notes sound at once. Times are placed to 1/12800 s.
patch: "Init" (the machine's defaults), a factory patch name (vorn.patches()) or a .vpatch file.
params: {parameter name: raw value} over the patch (vorn.parameters() gives names and ranges).
rate: samples per second, 8000..192000.
seconds: the length of the result; None renders until the sound has died away (at most 10 s
    after the last release).
channels: 1 or 2.

Returns a float32 array shaped (frames, channels).
Raises KeyError for an unknown patch or parameter, FileNotFoundError for a missing .vpatch file,
ValueError for values out of range.)";

// Shared by both file functions. The text opens with a newline, which makes a blank line after the
// newline that ends each function's own introduction.
constexpr const char* fileOptionsDoc = R"(
Options as `vorn render` takes them: gain (dB, -120..60; None: 0 dB, a MIDI file brought to a peak
of -1 dBFS), normalize (target peak in dBFS, -120..0, instead of gain), tail (seconds after
the last row, 0..3600), preroll (seconds, 0..600; None: the default), block (samples per Work
call, 1..256), threads (1..64; None: one per instance; the bits never depend on it), and for
MIDI files patch (a factory patch or .vpatch file for every melodic channel), drums (channel 10
plays the drum kit), gm (programs pick patches), map (a program map file of your own patches)
and effects (each channel's reverb and chorus sends, controllers 91 and 93, 40 and 0 until the
file sets them; False: the dry mix).

Returns a float32 array shaped (frames, channels): the bits that `vorn render FILE
--sample float` with the same options writes.
Raises FileNotFoundError for a missing file, ValueError for a bad file or option, KeyError for
an unknown patch.)";

}  // namespace
}  // namespace vorn::python

PYBIND11_MODULE(vorn, m) {
  using namespace vorn::python;
  m.doc() = moduleDoc;
  py::register_exception_translator(&translateErrors);

  py::class_<ParameterInfo>(m, "Parameter",
                            "One global parameter of the machine: raw range and default.")
      .def_readonly("name", &ParameterInfo::name, "The name songs, patches and params use.")
      .def_readonly("display_name", &ParameterInfo::displayName, "The name a host shows.")
      .def_readonly("min", &ParameterInfo::minimum, "The lowest raw value.")
      .def_readonly("max", &ParameterInfo::maximum, "The highest raw value.")
      .def_readonly("default", &ParameterInfo::defaultValue, "The raw value of Init.")
      .def("__repr__", [](const ParameterInfo& p) {
        // A parameter X with the range 0..127 and default 64 prints as Parameter(X, 0..127,
        // default 64).
        return "Parameter(" + p.name + ", " + std::to_string(p.minimum) + ".." +
               std::to_string(p.maximum) + ", default " + std::to_string(p.defaultValue) + ")";
      });

  m.def("patches", &patchNames, "The factory patch names, grouped by family.");
  m.def("parameters", &parameterInfos,
        "The machine's global parameters in table order (the keys of params).");
  // Only notes may be passed by position; everything after kw_only must be named, so options can
  // be added or reordered without breaking callers.
  m.def("render_notes", &renderNotes, py::arg("notes"), py::kw_only(),
        py::arg("patch") = std::string(initPatchName), py::arg("params") = py::none(),
        py::arg("rate") = 48000, py::arg("seconds") = py::none(), py::arg("channels") = 1,
        renderNotesDoc);

  m.def("random_patch", &randomPatch, py::arg("seed"), py::kw_only(),
        py::arg("family") = py::none(), randomPatchDoc);
  m.def(
      "families",
      [] {
        std::vector<std::string> out;
        for (const std::string_view f : vorn::patchFamilies()) out.emplace_back(f);
        return out;
      },
      "The families of the factory patches, in listing order.");

  // Makes the function behind render_song and render_midi, which differ only in the captured flag,
  // their defaults and their help. pybind11 pairs the py::arg entries with these parameters by
  // position, so both lists below must keep this order.
  const auto fileCall = [](bool midi) {
    return [midi](const std::string& path, std::optional<int> rate, std::optional<int> channels,
                  std::optional<double> gain, std::optional<double> normalize, double tail,
                  std::optional<double> preroll, int block, std::optional<int> threads,
                  std::optional<std::string> patch, bool drums, bool gm,
                  std::optional<std::string> map, bool effects) {
      // A given 0 has to be caught while it still differs from None, since value_or(0) below
      // merges the two.
      if (rate && *rate == 0) throw vorn::InputError("rate 0 is not in 8000..192000");
      if (channels && *channels == 0) throw vorn::InputError("channels 0 is not 1 or 2");
      // Every field is passed, so the defaults a Python caller gets are those in the m.def calls
      // and not SongCall's own. midi goes between map and effects; swapped with another bool it
      // would still compile.
      return renderFile(SongCall{path, rate.value_or(0), channels.value_or(0), gain, normalize,
                                 tail, preroll, block, threads, std::move(patch), drums, gm,
                                 std::move(map), midi, effects});
    };
  };
  // These strings end with the module's initialisation. That is enough, because pybind11 keeps its
  // own copy of a docstring.
  const std::string songDoc =
      std::string(
          "Render a song file (vorn's song format or a MIDI file) as `vorn render` does.\n\n"
          "rate: None for the song's own rate, else 44100; channels: None for stereo when "
          "the song pans a machine.\n") +
      fileOptionsDoc;
  const std::string midiDoc =
      std::string(
          "Render a Standard MIDI File (type 0/1, RMID) as `vorn render` does.\n\n"
          "rate: samples per second, 8000..192000; channels: 1 or 2.\n") +
      fileOptionsDoc;
  m.def("render_song", fileCall(false), py::arg("path"), py::kw_only(),
        py::arg("rate") = py::none(), py::arg("channels") = py::none(),
        py::arg("gain") = py::none(), py::arg("normalize") = py::none(), py::arg("tail") = 10.0,
        py::arg("preroll") = py::none(), py::arg("block") = 256, py::arg("threads") = py::none(),
        py::arg("patch") = py::none(), py::arg("drums") = true, py::arg("gm") = true,
        py::arg("map") = py::none(), py::arg("effects") = true, songDoc.c_str());
  // Unlike render_song, the defaults are a fixed 48000 and stereo, so a plain call does not depend
  // on the file for its format.
  m.def("render_midi", fileCall(true), py::arg("path"), py::kw_only(), py::arg("rate") = 48000,
        py::arg("channels") = 2, py::arg("gain") = py::none(), py::arg("normalize") = py::none(),
        py::arg("tail") = 10.0, py::arg("preroll") = py::none(), py::arg("block") = 256,
        py::arg("threads") = py::none(), py::arg("patch") = py::none(), py::arg("drums") = true,
        py::arg("gm") = true, py::arg("map") = py::none(), py::arg("effects") = true,
        midiDoc.c_str());
}
