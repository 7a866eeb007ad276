#pragma once

#include "ASAM/FIBEX.h"

namespace ASAM {
namespace FIBEX {

// Owns every object of a model; the public lists only point into it.
struct Fibex::Storage
{
    std::vector<std::unique_ptr<FBCluster>> clusters;
    std::vector<std::unique_ptr<FBChannel>> channels;
    std::vector<std::unique_ptr<FBEcu>> ecus;
    std::vector<std::unique_ptr<FBController>> controllers;
    std::vector<std::unique_ptr<FBConnector>> connectors;
    std::vector<std::unique_ptr<FBFrame>> frames;
    std::vector<std::unique_ptr<FBSignal>> signalObjects;
    std::vector<std::unique_ptr<FBSignalGroup>> groups;
};

} // namespace FIBEX
} // namespace ASAM
