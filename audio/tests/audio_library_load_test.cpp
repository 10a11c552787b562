// The program binds the audio engine by file name at run time: the shared
// library must load on its own and resolve every function of its header.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(AudioLibrary, LoadsByNameAndResolvesEveryFunction)
{
    // The build puts the libraries beside the executables.
    const auto path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libZRBAUD20.so").string();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name :
         {"ZORBInitAudioIn", "ZORBStartAudioIn", "ZORBStopAudioIn", "ZORBResetAudioIn", "ZORBCloseAudioIn",
          "ZORBStatusAudioIn", "ZORBGetAudioIn", "ZORBInitAudioOut", "ZORBStatusAudioOut", "ZORBSetAudioOut",
          "ZORBStopAudioOut", "ZORBCloseAudioOut", "ZORBHasAudio", "ZORBGetVolumeOut", "ZORBSetVolumeOut",
          "ZORBStartGSM", "ZORBStopGSM", "ZORBCompressAudioGSM", "ZORBUnCompressAudioGSM"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;

    setenv("ZORBI_AUDIO", "none", 1);
    const auto hasAudio = reinterpret_cast<int32_t (*)()>(dlsym(library, "ZORBHasAudio"));
    const auto startGsm = reinterpret_cast<int32_t (*)()>(dlsym(library, "ZORBStartGSM"));
    const auto stopGsm = reinterpret_cast<int32_t (*)()>(dlsym(library, "ZORBStopGSM"));
    ASSERT_TRUE(hasAudio && startGsm && stopGsm);
    EXPECT_EQ(hasAudio(), 0);
    EXPECT_EQ(startGsm(), 0);
    EXPECT_EQ(stopGsm(), 0);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
