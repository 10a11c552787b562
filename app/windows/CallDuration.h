// The call-duration readout: minutes and seconds shown on four LED digits and
// a colon. Dark (every digit off, colon off) after a reset and whenever the
// count wraps to 00:00; lit from the first second on.
#pragma once

#include <array>

namespace zorbi {

class CallDuration {
public:
    static constexpr int kDark = -1;  // a digit showing the "off" picture

    struct Face {
        std::array<int, 4> digits{kDark, kDark, kDark, kDark};  // tens/units of minutes, tens/units of seconds
        bool colonOn = false;
        bool operator==(const Face&) const = default;
    };

    void reset();
    void advance();  // one second

    int minutes() const { return minutes_; }
    int seconds() const { return seconds_; }
    const Face& face() const { return face_; }

private:
    int minutes_ = 0;
    int seconds_ = 0;
    Face face_;
};

}  // namespace zorbi
