// Opening a ROOT file by name.  A plain path is opened as a local TFile straight
// away; only a URL ("root://", "http://", "file:" ...) goes through TFile::Open,
// whose plug-in look-up costs far more than the open itself on a process's first
// use and is needed only to reach remote storage.
#pragma once

#include <Compression.h>
#include <RtypesCore.h>

#include <string>

class TFile;

namespace RecordFile {

// True when the name is a URL ROOT resolves through its plug-ins: a scheme
// ("letter, then letters, digits, '+', '-' or '.'") followed by "://", or the
// "file:" scheme in any of its forms.  Anything else is a local path.
bool IsRootUrl(const std::string& name);

// The first fault found in a local ROOT file's header: not a regular file, not
// starting with "root", a header cut short, or an offset or length (first record,
// end, free segments, streamer record, top directory, list of keys) outside the
// file.  Empty when the header's bounds hold.
std::string RootFileHeaderFault(const std::string& path);

// Opens the file as TFile::Open would (same arguments): nullptr when it cannot
// be opened; a file that comes out a zombie is deleted and nullptr returned, as
// TFile::Open does.  A local file opened for reading has its header checked
// first (RootFileHeaderFault): a damaged one gives nullptr and the line
// "<name> is not a ROOT file or is damaged: <fault>" on standard error, and ROOT
// never reads it.  The caller owns the file.  ROOT's own messages and the
// standard exceptions it may throw on a damaged file pass through unchanged.
TFile* OpenRootFile(const std::string& name, const char* mode, const char* title = "",
                    Int_t compression = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);

} // namespace RecordFile
