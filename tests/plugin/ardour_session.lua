-- The Ardour test's session steps, run by ardour7-lua on the Dummy backend (no sound card):
--   ARDOUR_STEP=create  a session with one MIDI track playing vorn (LV2 or VST3), saved
--   ARDOUR_STEP=edit    list the presets and load five (each must return), back to Init, automate
--                       Filter1Cut down over the first second, change Osc1Pitch, save at once
--   ARDOUR_STEP=reopen  open the saved session again and print the value Osc1Pitch came back with
-- Environment: ARDOUR_STEP, SESSION_DIR, PLUGIN_FORMAT (lv2 | vst3). Results are printed as
-- "result key=value" lines for the driver (ardour_session.sh).
local step, dir, format = os.getenv("ARDOUR_STEP"), os.getenv("SESSION_DIR"), os.getenv("PLUGIN_FORMAT")
local name = "session"
-- The machine's parameters in table order (every format lists them so).
local filterCut, osc1Pitch = 39, 10
local changedPitch = 24576

local function fail(message)
  print("result error=" .. message)
  io.stdout:flush()
  os.exit(1)
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
if AudioEngine:start(false) ~= 0 then fail("the Dummy backend does not start") end
ARDOUR.LuaAPI.list_plugins()

local function plugin_info()
  if format == "lv2" then return ARDOUR.LuaAPI.new_plugin_info("urn:kelvarosk:vorn", ARDOUR.PluginType.LV2) end
  return ARDOUR.LuaAPI.new_plugin_info("vorn", ARDOUR.PluginType.VST3)
end

local function vorn()
  local route = Session:route_by_name("synth")
  if route:isnil() then fail("no track synth") end
  local proc = route:nth_plugin(0)
  if proc:isnil() then fail("no plugin on the track") end
  return proc
end

-- Every preset record the plugin lists: LV2 presets through the plugin's info, VST3 programs
-- as the numbered URIs Ardour gives them.
local function presets(plugin)
  local list = {}
  for p in plugin:get_info():get_presets(false):iter() do list[#list + 1] = p end
  if #list == 0 then
    local init = plugin:preset_by_label("Init")
    if init then
      local prefix = init.uri:sub(1, -5)
      for n = 0, 999 do
        local p = plugin:preset_by_uri(prefix .. string.format("%04d", n))
        if not p or p.label == "" then break end
        list[#list + 1] = p
      end
    end
  end
  return list
end

if step == "create" then
  local info = plugin_info()
  if info:isnil() then fail("vorn (" .. format .. ") is not among Ardour's plugins") end
  if not create_session(dir, name, 48000) then fail("cannot create the session") end
  local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
  local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), true, info,
    nil, nil, 1, "synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  if tracks:size() ~= 1 then fail("no track made") end
  Session:save_state("", false, false, false, false, false)
  print("result created=1")
  close_session()
elseif step == "edit" then
  if not load_session(dir, name) then fail("cannot open the session") end
  local proc = vorn()
  local plugin = proc:to_insert():plugin(0)
  local list = presets(plugin)
  print("result presets=" .. #list)
  if #list < 6 then fail("fewer than six presets listed") end
  for k = 2, 6 do
    io.stdout:flush()  -- a hang shows which preset it was
    print("loading " .. list[k].label)
    if not plugin:load_preset(list[k]) then fail("preset " .. list[k].label .. " did not load") end
  end
  if not plugin:load_preset(list[1]) then fail("Init did not load") end
  print("result loaded=5")
  -- Filter1Cut from its top (32767) to 2000 over the first second, then held.
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation(proc, filterCut)
  if al:isnil() then fail("Filter1Cut cannot be automated") end
  if pd.upper ~= 32767 then fail("parameter " .. filterCut .. " is not Filter1Cut (upper " .. pd.upper .. ")") end
  cl:add(Temporal.timepos_t(0), 32767, false, false)
  cl:add(Temporal.timepos_t(Session:nominal_sample_rate()), 2000, false, false)
  local control = proc:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, filterCut), false)
  if control:isnil() then fail("no automation control for Filter1Cut") end
  control:set_automation_state(ARDOUR.AutoState.Play)
  -- A change saved at once: no process call between the change and the save.
  if not ARDOUR.LuaAPI.set_processor_param(proc, osc1Pitch, changedPitch) then fail("cannot set Osc1Pitch") end
  Session:save_state("", false, false, false, false, false)
  print("result saved=1")
  close_session()
elseif step == "reopen" then
  if not load_session(dir, name) then fail("cannot open the session") end
  print("result osc1pitch=" .. math.floor(ARDOUR.LuaAPI.get_processor_param(vorn(), osc1Pitch) + 0.5))
  close_session()
else
  fail("unknown ARDOUR_STEP " .. tostring(step))
end
