#pragma once
// Faults the engine finds when it starts, told once in the run of the
// client (see fault_notice.h): a local store that was damaged, moved aside
// and made anew (the rows are rebuilt from the disk and a full listing), and
// a configured download cache folder refused as unsafe (the default one is
// used instead).
namespace start_faults {

void tell();

}  // namespace start_faults
