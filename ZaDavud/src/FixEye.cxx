/*
 * Reduces a combined event to one entry per eye where that can be decided: repeats are dropped,
 * and entries of one eye with no mirror in common are joined. FixEyeEvent compares the eyes
 * pairwise and edits the event's vector in place. For a join, each mirror of the later entry is
 * rebuilt as a separate mirror event from the eye's header, pixel data, pixel list and traces,
 * then added to the earlier entry. Two entries that share a mirror without being repeats stop the
 * pass.
 */
#include "ZaDavud/FixEye.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TMirrorEvent.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

constexpr unsigned int kMirrorsPerEye = 6;
// The mirror header's readout word of every mirror event built here.
constexpr UInt_t kMirrorReadoutWord = 700;

unsigned int EventGpsSecond(const TEyeEventHeader& header) {
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(
      static_cast<unsigned int>(header.GetTimeStamp().GetSec()));
}

// The pixel-list mirror number of mirror m: m + 6k for the list's mirror offset k.
unsigned int ListMirror(const TEyePixelList& pixels, unsigned int m) {
  // With offset 1, mirror 3 is looked up as 3 + 6 * 1 = 9; with offset 0 the number stays 3.
  return m + kMirrorsPerEye * pixels.GetMirrorOffset();
}

void FillMirrorHeader(const TEyeEventHeader& eye, unsigned int m, TMirrorEventHeader& mirror) {
  mirror.SetRunNo(eye.GetRunNo());
  mirror.SetEventNo(eye.GetEventNo());
  mirror.GetMirrorId().SetEyeNo(eye.GetEyeNo());
  mirror.GetMirrorId().SetMirrorNo(m);
  // The mirror gets its own raw time, not the eye's: the seconds go from Unix to GPS time and the
  // nanoseconds pass through unchanged.
  const FdRoot::TTimeStamp raw = eye.GetRawMirrorTimeStamp(m);
  mirror.SetTimeStamp(
      FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned int>(raw.GetSec())),
      raw.GetNanoSec());
  mirror.SetReadoutWord(kMirrorReadoutWord);
  Float_t p1 = 0;
  Float_t p2 = 0;
  eye.GetTimeCorrectionParameters(&p1, &p2);
  mirror.SetTimeCorrectionParameters(p1, p2);
  // The mirror number as the new identity holds it (five bits), reduced to 1-6.
  const unsigned int n = (mirror.GetMirrorId().GetMirrorNo() - 1u) % kMirrorsPerEye + 1u;
  // Trigger source and dead time counter are read by n, the other per-mirror values by m. For m
  // from 1 to 6 the two agree; a held number of 9 would give (9 - 1) % 6 + 1 = 3.
  mirror.SetTriggerSource(eye.GetTriggerSource(n));
  mirror.SetTriggerTimeStamp(eye.GetTriggerTimeStamp(m));
  mirror.SetDeadTimeCounter(eye.GetDeadTimeCounter(n));
  mirror.SetEyeStatusWord(eye.GetEyeStatusWord());
  mirror.SetT3Number(eye.GetT3Number());
  mirror.SetDaqDeadTime(eye.GetMirrorDaqDeadTime(m));
  mirror.SetNSkippedTriggers(eye.GetMirrorNSkippedTriggers(m));
}

void CopyMirrorTraces(TEyeEvent& source, FdUtil::Fd pixel, TMirrorFADCData& traces) {
  const unsigned int row = pixel.GetRowNo();
  const unsigned int column = pixel.GetColumnNo();
  // A pixel the trace container does not accept is passed over here, though FillMirrorEvent has
  // already put its number in the pixel list.
  if (!traces.IsValidPixel(column, row)) {
    return;
  }
  TFADCData target(traces._GetFADCData(column, row));
  target = source.GetFADCData()->GetFADCData(pixel);
}

} // namespace

std::vector<unsigned int> WhichMirrors(TEyeEvent& e) {
  std::vector<unsigned int> mirrors;
  const TEyeEventHeader& header = *e.GetEventHeader();
  // Mirrors are collected in ascending order, which lets AreSameEyeEvent compare two lists with a
  // plain ==.
  for (unsigned int m = 1; m <= kMirrorsPerEye; ++m) {
    if (header.IsMirrorDataPresent(m)) {
      mirrors.push_back(m);
    }
  }
  return mirrors;
}

// Eye, time to the nanosecond and mirror set decide; run and event numbers are not compared.
bool AreSameEyeEvent(TEyeEvent& a, TEyeEvent& b) {
  const TEyeEventHeader& ha = *a.GetEventHeader();
  const TEyeEventHeader& hb = *b.GetEventHeader();
  return ha.GetEyeNo() == hb.GetEyeNo() && EventGpsSecond(ha) == EventGpsSecond(hb) &&
         ha.GetTimeStamp().GetNanoSec() == hb.GetTimeStamp().GetNanoSec() &&
         WhichMirrors(a) == WhichMirrors(b);
}

// True only when the sets are disjoint: {1,2} and {3} pass, {1,2} and {2,3} do not. An empty set
// differs from any other.
bool HaveDifferentMirrors(TEyeEvent& a, TEyeEvent& b) {
  const std::vector<unsigned int> mirrorsOfB = WhichMirrors(b);
  for (unsigned int m : WhichMirrors(a)) {
    if (std::find(mirrorsOfB.begin(), mirrorsOfB.end(), m) != mirrorsOfB.end()) {
      return false;
    }
  }
  return true;
}

void FillMirrorEvent(TEyeEvent* source, unsigned int m, TMirrorEvent* out) {
  if (!source || !out) {
    return;
  }
  // Clearing first lets a caller reuse the same output object without keeping values of the
  // previous mirror.
  out->Clear("");
  FillMirrorHeader(*source->GetEventHeader(), m, *out->GetMirrorEventHeader());
  if (const TMirrorPixelData* pixelData = source->GetPixelData()->GetPixelData(m)) {
    *out->GetPixelData() = *pixelData;
  }
  const TEyePixelList& pixels = *source->GetPixelList();
  const unsigned int listMirror = ListMirror(pixels, m);
  for (unsigned int i = 0; i < pixels.GetNumPixels(); ++i) {
    const FdUtil::Fd pixel = pixels.GetPixel(i);
    if (pixel.GetMirrorNo() == listMirror) {
      out->GetPixelList()->AddPixel(pixel.GetPixelNumber());
    }
  }
  for (unsigned int i = 0; i < pixels.GetNumPixels(); ++i) {
    const FdUtil::Fd pixel = pixels.GetPixel(i);
    if (pixel.GetMirrorNo() == listMirror) {
      CopyMirrorTraces(*source, pixel, *out->GetFADCData());
    }
  }
}

void MergeEyeEvents(TEyeEvent& target, TEyeEvent& source) {
  for (unsigned int m : WhichMirrors(source)) {
    auto mirror = std::make_unique<TMirrorEvent>();
    // The mirror event is destroyed at the end of each pass, so the target must not hold on to
    // this pointer.
    FillMirrorEvent(&source, m, mirror.get());
    target.AddMirror(mirror.get(), false);
  }
  TEyeTotals& total = *target.GetTotals();
  const TEyeTotals& added = *source.GetTotals();
  // The totals are summed once per merge, outside the mirror loop; inside it they would be added
  // once for each mirror.
  total.fTotal += added.fTotal;
  total.fCount += added.fCount;
}

std::string DumpEventInfo(TEyeEvent& e) {
  const TEyeEventHeader& header = *e.GetEventHeader();
  std::ostringstream line;
  line << "   - Eye: " << static_cast<unsigned int>(header.GetEyeNo())
       << " run: " << header.GetRunNo() << " ev: " << header.GetEventNo()
       << " gps: " << EventGpsSecond(header) << " " << header.GetTimeStamp().GetNanoSec()
       << " Mirrors: ";
  // Mirror numbers are single digits, so they are printed without separators: mirrors 1 and 4
  // appear as 14.
  for (unsigned int m : WhichMirrors(e)) {
    line << m;
  }
  line << "\n";
  return line.str();
}

void FixEyeEvent(ObrixEvent& event) {
  std::vector<TEyeEvent>& eyes = event.Eyes();
  for (std::size_t p = 0; p < eyes.size(); ++p) {
    std::size_t q = p + 1;
    while (q < eyes.size()) {
      TEyeEvent& first = eyes[p];
      TEyeEvent& later = eyes[q];
      // Repeats are tested before merging: two identical entries without mirrors would also pass
      // as disjoint, and a merge would count their totals twice.
      if (AreSameEyeEvent(first, later)) {
        std::cerr << "Duplicated event - Removing second one" << std::endl
                  << DumpEventInfo(first) << DumpEventInfo(later) << std::endl;
        // After the erase, q already points at the next entry, so it is not advanced.
        eyes.erase(eyes.begin() + static_cast<std::ptrdiff_t>(q));
      } else if (first.GetEventHeader()->GetEyeNo() != later.GetEventHeader()->GetEyeNo()) {
        ++q;
      } else if (HaveDifferentMirrors(first, later)) {
        std::cerr << "Merging events " << std::endl
                  << DumpEventInfo(first) << DumpEventInfo(later) << std::endl;
        // The first entry now also holds the later one's mirrors, so further entries are compared
        // with the enlarged set.
        MergeEyeEvents(first, later);
        eyes.erase(eyes.begin() + static_cast<std::ptrdiff_t>(q));
      } else {
        std::cerr << "Don't know what to do when same mirror is present in  "
                  << "Two events from same eye " << std::endl
                  << DumpEventInfo(first) << DumpEventInfo(later);
        // Ends the whole pass: removals and merges already made stay, and the remaining pairs are
        // not compared.
        return;
      }
    }
  }
}
