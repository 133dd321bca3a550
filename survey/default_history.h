// Where the maintenance rounds are kept when no --db is given: one file
// in the folder the client and loopctl both work in, so that a round of
// loopctl and a check in the window land in one history.
#pragma once

#include <string>

// "<Documents>/Loop Detector/survey.sqlite", in the platform's form.
std::string default_history_path();
// "<Documents>/Loop Detector/survey-offline.sqlite": where a round that
// could not reach a team's database is kept, to be pushed later.
std::string default_offline_path();
// Makes the folder of the default file when it is missing.
void make_default_history_folder();
