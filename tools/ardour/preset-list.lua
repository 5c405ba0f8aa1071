-- Ardour 7's own preset list with the plug-in, headless (ardour7-lua, the
-- Dummy backend, 48 kHz / 512): a track with the plug-in, Decay and Sphere
-- set, a preset saved in Ardour's list, both changed, the preset chosen
-- again. Ardour 7.3 froze for good in that last call when the plug-in called
-- it back from inside its state load. Prints what Ardour's own controls show
-- at each step, then saves the session, whose plug-in state preset-list.sh
-- reads. Run by preset-list.sh.
io.stdout:setvbuf("no")
local dir = os.getenv("SESSION_DIR") or "/tmp/vrb-ardour-presets"
local ours = "Vellumor Reverb Lite"

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Pink Noise")
backend:set_sample_rate(48000)
backend:set_buffer_size(512)
local session = create_session(dir, "presets", 48000)
assert(session, "no session")
AudioEngine:start(false)

local route = session:new_audio_route(2, 2, nil, 1, "reverb", ARDOUR.PresentationInfo.Flag.AudioTrack,
                                      ARDOUR.PresentationInfo.max_order):front()
route:input():audio(0):connect("system:capture_1")
route:input():audio(1):connect("system:capture_2")
local processor = ARDOUR.LuaAPI.new_plugin(session, ours, ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "cannot load " .. ours)
route:add_processor_by_index(processor, 0, nil, true)
local plugin = processor:to_insert():plugin(0)

-- The host parameters in their order: Sphere 0, Decay 1, ... Bypass 7.
local function show(what)
  local line = what .. ":"
  for i = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_input(i) then
      line = line .. string.format(" %s=%.4f", plugin:parameter_label(i),
                                   ARDOUR.LuaAPI.get_processor_param(processor, i, true))
    end
  end
  print(line)
end

local function set(sphere, decay)
  ARDOUR.LuaAPI.set_processor_param(processor, 0, sphere)
  ARDOUR.LuaAPI.set_processor_param(processor, 1, decay)
  ARDOUR.LuaAPI.usleep(300000)
end

ARDOUR.LuaAPI.usleep(500000)
show("at the start")
set(1, 0.2)
show("set")
plugin:save_preset("vrb-check")
set(0, 0.7)
show("changed")
print("choosing the preset")
print("load_preset returned " .. tostring(plugin:load_preset(plugin:preset_by_label("vrb-check"))))
ARDOUR.LuaAPI.usleep(500000)
show("after the preset")
session:save_state("", false, false, false, false, false)
close_session()
