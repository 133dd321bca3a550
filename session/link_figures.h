// What one connection's link looked like to the commands that crossed it:
// how long the connect took, how long answers took to come back, and how
// many came late or had to be asked again. A maintenance round keeps these
// per detector, so that a modem or radio that is slowly failing shows up
// before it fails.
#pragma once

struct LinkFigures {
    // How long the port took to open, in ms; -1 when it did not open.
    int connect_ms = -1;
    // How many answers were timed (request sent to answer recorded), and
    // the median and the worst of those times, in ms; -1 without any.
    int answers = 0;
    int rtt_median_ms = -1;
    int rtt_worst_ms = -1;
    // Answers that came after the serial line's own 2 s (they were waited
    // for only because the deadline allows for the link).
    int late = 0;
    // Requests sent again because no answer came in time.
    int retries = 0;
};
