#pragma once

// The exit status of every command, validate included.
constexpr int kExitOk = 0;          // success
constexpr int kExitFailed = 1;      // a check or comparison failed, or the module did not do what was asked
constexpr int kExitUsage = 2;       // the command line (or an automation line) asks for what cannot be
constexpr int kExitUnreadable = 3;  // an input cannot be read (module, WAV, state or automation file), or an
                                    // output cannot be written
