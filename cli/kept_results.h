// Stored results across `setup --remove`. Unregistering a component deletes its machine-wide key
// with everything below it, and with it the object ID map through which every file's results are
// found: the next `setup` would find an empty library. So the keys below the record (the map, the
// objects) are parked under a key of the command's own before the modules unregister, and put
// back after: the record and the COM class go, the results stay where the component finds them
// when it is registered again. Parked first, so that a remove cut short loses nothing either: the
// next setup puts back what is still parked.
#pragma once

#include <string>
#include <vector>

#include <guiddef.h>

namespace cli {

struct ResultsOwner {
    GUID clsid;
    std::string name;
};

// The installed acquirers whose modules are among these.
std::vector<ResultsOwner> AcquirersOfModules(const std::vector<std::string>& modules);

// Copies each component's keys below its record to the parking key; false with the reason when
// one could not be copied (then nothing may be unregistered).
bool ParkResults(const std::vector<ResultsOwner>& owners, std::string& problem);

// Puts back under their components whatever is parked, and removes the parking key; the number
// of components put back, or -1 with the reason.
int RestoreParkedResults(std::string& problem);

// Deletes what the components stored, machine-wide and per user; false with the reason.
bool DeleteResults(const std::vector<ResultsOwner>& owners, std::string& problem);

// False with the reason when the prefix's machine-wide registry refuses writing.
bool RegistryWritable(std::string& problem);

}  // namespace cli
