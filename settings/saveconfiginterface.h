#pragma once

// How the main window, the measurement windows and the simulation views,
// frames, windows and blocks keep their state in the project store: each
// implementing object knows its own store node and reads or writes there.
class SaveConfigInterface
{
public:
    // Restores the object's state from its store node.
    virtual void loadConfig() = 0;
    // Writes the object's state into its store node (in memory; the project
    // file is written only when the project is saved).
    virtual void saveConfig() = 0;
    // Drops the object's node when the user deletes the object; objects
    // without a node of their own keep this default.
    virtual void removeConfig() {}

protected:
    SaveConfigInterface() = default;
    SaveConfigInterface(const SaveConfigInterface &) = default;
    SaveConfigInterface &operator=(const SaveConfigInterface &) = default;
    // Objects are destroyed through their main class, never through this
    // interface; a protected destructor makes the compiler hold to that.
    ~SaveConfigInterface() = default;
};
