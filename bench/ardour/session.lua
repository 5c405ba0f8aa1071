-- One Ardour 7 session as a user runs it, for the plug-in's cost in a host:
-- the Dummy backend with pink noise on its capture ports, one DSP thread,
-- 48 kHz / 512, five stereo buses fed that noise, one plug-in each at its
-- defaults. After two seconds of settling, Ardour's own per-plug-in timing
-- runs for SECONDS (environment, default 20) and each plug-in's mean time
-- per cycle is printed as a share of the cycle, then ours divided by each.
-- Run by bench/ardour/run.sh (it makes the plug-ins known to Ardour first).
local seconds = tonumber(os.getenv("SECONDS_RUN") or "20")
local dir = os.getenv("SESSION_DIR") or "/tmp/vrb-ardour-session"
local ours = "Vellumor Reverb Lite"
local plugins = {
  {ours, ARDOUR.PluginType.VST3},
  {"Dragonfly Hall Reverb", ARDOUR.PluginType.LV2},
  {"FdnReverb", ARDOUR.PluginType.LXVST},
  {"BinauralDecoder", ARDOUR.PluginType.LXVST},
  {"ACE Reverb", ARDOUR.PluginType.LV2},
}

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_device_name("Pink Noise")
backend:set_sample_rate(48000)
backend:set_buffer_size(512)
ARDOUR.config():set_processor_usage(1)
local session = create_session(dir .. "-" .. os.time(), "cost", 48000)
assert(session, "no session")
AudioEngine:start(false)

local inserts = {}
for _, p in ipairs(plugins) do
  local route = session:new_audio_route(2, 2, nil, 1, p[1], ARDOUR.PresentationInfo.Flag.AudioBus,
                                        ARDOUR.PresentationInfo.max_order):front()
  route:input():audio(0):connect("system:capture_1")
  route:input():audio(1):connect("system:capture_2")
  local plugin = ARDOUR.LuaAPI.new_plugin(session, p[1], p[2], "")
  if plugin:isnil() then
    print("cannot load " .. p[1])
  else
    route:add_processor_by_index(plugin, 0, nil, true)
    inserts[#inserts + 1] = {name = p[1], insert = plugin:to_insert()}
  end
end

ARDOUR.LuaAPI.usleep(2000000)
for _, x in ipairs(inserts) do x.insert:clear_stats() end
ARDOUR.LuaAPI.usleep(seconds * 1000000)

local cycle = 512 / 48000 * 1e6
local oursShare
for _, x in ipairs(inserts) do
  local _, st = x.insert:get_stats(0, 0, 0, 0)
  x.share = st[3] / cycle
  if x.name == ours then oursShare = x.share end
  print(string.format("%-24s min %7.1f us  max %8.1f us  mean %7.1f us  share %5.2f %%",
                      x.name, st[1], st[2], st[3], 100 * x.share))
end
for _, x in ipairs(inserts) do
  if oursShare and x.name ~= ours then print(string.format("ours / %s: %.2f", x.name, oursShare / x.share)) end
end
print(string.format("DSP load %.1f %%", AudioEngine:get_dsp_load()))
close_session()
