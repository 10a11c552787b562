// What the answering half of the call logic works with, handed over by
// CallSetup: the peer link, the program's values and settings, the activity
// log, the sounds, the clock and the call windows.
#pragma once

namespace zorbi {

class ActivityLog;
class CallClock;
class CallSurface;
class PeerLink;
class SoundPlayer;
struct ProgramValues;
struct Settings;

struct CallContext {
    PeerLink& link;
    ProgramValues& values;
    Settings& settings;
    ActivityLog& log;
    SoundPlayer& sounds;
    CallClock& clock;
    CallSurface& surface;
};

}  // namespace zorbi
