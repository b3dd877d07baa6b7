// Eye-event repair: removes duplicated eye events from a combined event and
// folds the pieces of one eye's event (each with some of the eye's mirrors)
// into its first piece.  All diagnostics go to standard error.
#pragma once

#include <string>
#include <vector>

class ObrixEvent;
class TEyeEvent;
class TMirrorEvent;

// Repairs the eye-event list of `event` in place.  Every earlier entry p is
// compared with each later entry q: a duplicate q ("Duplicated event - Removing
// second one") is erased; a q of the same eye without a mirror in common with p
// ("Merging events ") is merged into p and erased; a q of the same eye sharing a
// mirror with p stops the repair with "Don't know what to do when same mirror
// is present in  Two events from same eye ", the rest of the list unexamined.
// Each message is followed by the DumpEventInfo lines of p and q.
void FixEyeEvent(ObrixEvent& event);

// True when b duplicates a: same eye, same event GPS second and nanoseconds,
// same mirror set.
bool AreSameEyeEvent(TEyeEvent& a, TEyeEvent& b);
// True when no mirror of a is also a mirror of b (so also when either has none).
bool HaveDifferentMirrors(TEyeEvent& a, TEyeEvent& b);
// The mirrors (1-6, ascending) whose data the event's header marks present.
std::vector<unsigned int> WhichMirrors(TEyeEvent& e);
// Adds every mirror of source (as a mirror event built by FillMirrorEvent) to
// target and adds source's totals record to target's; source is unchanged.
void MergeEyeEvents(TEyeEvent& target, TEyeEvent& source);
// Makes `out` the stand-alone mirror event of mirror m (1-6) of `source`:
// header items, pixel data, the mirror's pixels and their FADC traces.  Does
// nothing when either pointer is null.
void FillMirrorEvent(TEyeEvent* source, unsigned int m, TMirrorEvent* out);
// "   - Eye: E run: R ev: N gps: S NS Mirrors: 134" and a newline.
std::string DumpEventInfo(TEyeEvent& e);
