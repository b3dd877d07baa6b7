// Writes the small ROOT files of the fuzz seed corpus (corpus/root_files/): one
// file of each kind the project reads, made by the project's own writers, so
// that every ROOT reader's target starts from its own kind and from the others
// (wrong class, missing tree), and an uncompressed copy of each
// (<name>_uncompressed.root), whose mutated bytes reach the streamers instead of
// failing to decompress.  Run by hand when a file layout changes, after moving
// the files of the layout before into corpus/root_files_previous/:
//   build-asan/bin/fuzz_make_seeds fuzz/corpus/root_files
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "MdEvent/MdEvent.h"
#include "RdEvent/ZIRPevent.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/T2Tank.h"

#include <TBranch.h>
#include <TFile.h>
#include <TKey.h>
#include <TObjArray.h>
#include <TTree.h>

#include <memory>

#include <iostream>
#include <string>
#include <vector>

namespace {

void Uncompress(TObjArray* branches) {
  for (TObject* object : *branches) {
    auto* branch = static_cast<TBranch*>(object);
    branch->SetCompressionSettings(0);
    Uncompress(branch->GetListOfBranches());
  }
}

// Copies every tree and object of `path` into `copy`, written without compression
// (the streamer record, the keys and the trees' baskets).
bool WriteUncompressed(const std::string& path, const std::string& copy) {
  std::unique_ptr<TFile> in(TFile::Open(path.c_str(), "READ"));
  if (!in || in->IsZombie()) {
    return false;
  }
  TFile out(copy.c_str(), "RECREATE", in->GetTitle(), 0);
  for (TObject* item : *in->GetListOfKeys()) {
    auto* key = static_cast<TKey*>(item);
    TObject* object = key->ReadObj();
    if (auto* tree = dynamic_cast<TTree*>(object)) {
      out.cd();
      TTree* cloned = tree->CloneTree(0);
      Uncompress(cloned->GetListOfBranches());
      cloned->CopyEntries(tree);
      cloned->Write(key->GetName());
    } else if (object) {
      out.cd();
      object->Write(key->GetName());
    }
  }
  out.Close();
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_seeds DIRECTORY" << std::endl;
    return 2;
  }
  const std::string dir = argv[1];
  {
    TFile file((dir + "/tank_life.root").c_str(), "RECREATE", "", 1);
    auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects");
    T2Tank record;
    T2Tank* address = &record;
    tree->Branch("T2Tank", &address, 16000, 0);
    for (int station = 0; station < 3; ++station) {
      record = T2Tank(station, 956923215);
      record.AddPeriod(956923315 + station, 956933315);
      tree->Fill();
    }
    tree->Write();
  }
  {
    // Damaged records: records 1..3 claim other period counts than their lists
    // hold (record 0 is sound), as the tank-life reader's test expects of it.
    TFile file((dir + "/tank_life_inconsistent.root").c_str(), "RECREATE", "", 1);
    auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects");
    T2Tank record;
    T2Tank* address = &record;
    tree->Branch("T2Tank", &address, 16000, 0);
    const int sizes[] = {1, 1000000, -3, 0};
    for (int station = 0; station < 4; ++station) {
      record = T2Tank(station, 770212813); // GPS second of noon, 2004-06-02
      record.AddPeriod(770212813, 770212913);
      record.fSize = sizes[station];
      tree->Fill();
    }
    tree->Write();
  }
  IoSdEvent sd;
  sd.fTrigger.fTriggerName = "FD Arvel (12)";
  sd.fTrigger.fSecond = 956930000;
  sd.fUtcTime = 1272895000;
  sd.fTriggers.push_back(sd.fTrigger);
  {
    IoSd store((dir + "/sd.root").c_str(), "w");
    store.Write(sd);
    sd.fTrigger.fSecond += 10;
    store.Write(sd);
    store.Close();
  }
  TEyeEvent eye;
  eye.GetEventHeader()->SetEyeNo(1);
  eye.GetEventHeader()->SetRunNo(7);
  eye.GetEventHeader()->SetEventNo(12);
  {
    TEyeEventFile file((dir + "/eye.root").c_str(), "RECREATE");
    file.WriteEvent(&eye);
    file.Close();
  }
  {
    ObrixFile file((dir + "/obrix.root").c_str(), "RECREATE");
    ObrixEvent event;
    event.SetSd(sd);
    event.AddEye(eye);
    file.Write(event, true);
    file.Close();
  }
  std::vector<md::Event> mdEvents(2);
  for (size_t i = 0; i < mdEvents.size(); ++i) {
    mdEvents[i].GetTrigger().SetSecond(956930000 + 10 * static_cast<unsigned>(i));
    mdEvents[i].SetId(static_cast<unsigned>(i) + 1);
  }
  // Two radio events triggered by the SD (a purely self-triggered one is left out
  // by the radio merge's reader).
  std::vector<ZIRPevent> radio(2);
  for (size_t i = 0; i < radio.size(); ++i) {
    radio[i].setZirpEventSeconds(956930000 + 10 * static_cast<unsigned>(i));
    radio[i].setZirpEventEventId(static_cast<int>(i) + 1);
    radio[i].setZirpEventTriggerIsSD(1);
  }
  std::vector<TSDMonCal> records(2);
  const bool written = md::WriteEventFile(dir + "/md.root", mdEvents) &&
                       RadioFileIO::WriteRadioFile(dir + "/radio.root", radio) &&
                       SdMonitoring::WriteSDMonCalFile(dir + "/monitoring.root", records);
  bool copied = written;
  for (const char* name :
       {"tank_life", "tank_life_inconsistent", "sd", "eye", "obrix", "md", "radio", "monitoring"}) {
    copied = copied &&
             WriteUncompressed(dir + "/" + name + ".root", dir + "/" + name + "_uncompressed.root");
  }
  return copied ? 0 : 1;
}
