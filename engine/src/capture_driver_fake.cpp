// Fake cameras for tests: files in a folder stand for devices that can be
// plugged in (the file written), fail to open (a fault named in it) and be
// unplugged (the file removed) while they capture.
#include "capture_driver.h"

#include <algorithm>
#include <fstream>

namespace zorbi::engine {

namespace {

struct FakeCameraFile {
    std::string card;
    DriverProblem fault = DriverProblem::none;
};

std::optional<FakeCameraFile> readFakeCamera(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    FakeCameraFile camera;
    std::string fault;
    std::getline(in, camera.card);
    std::getline(in, fault);
    if (camera.card.empty())
        camera.card = path.filename().string();
    if (fault == "denied")
        camera.fault = DriverProblem::denied;
    else if (fault == "busy")
        camera.fault = DriverProblem::busy;
    else if (fault == "format")
        camera.fault = DriverProblem::format;
    return camera;
}

// The test picture for as long as the camera's file is there: once it is
// removed every take fails, as reads from an unplugged camera do.
class FakeCamera final : public CaptureDriver {
public:
    FakeCamera(std::string card, std::filesystem::path path, std::unique_ptr<CaptureDriver> picture)
        : CaptureDriver(std::move(card)),
          path_(std::move(path)),
          picture_(std::move(picture))
    {
    }

    VideoFormat format() const override { return picture_->format(); }
    bool setSize(int width, int height) override { return picture_->setSize(width, height); }

    bool takeFrame(std::vector<uint8_t>& frame) override
    {
        return problem() == DriverProblem::none && picture_->takeFrame(frame);
    }

    // As a camera's capture thread would learn from a failed read.
    DriverProblem problem() const override
    {
        std::error_code error;
        if (problem_ == DriverProblem::none && !std::filesystem::exists(path_, error))
            problem_ = DriverProblem::gone;
        return problem_;
    }

private:
    const std::filesystem::path path_;
    std::unique_ptr<CaptureDriver> picture_;
    mutable std::atomic<DriverProblem> problem_{DriverProblem::none};
};

}  // namespace

std::vector<CaptureDevice> listFakeCameras(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<CaptureDevice> cameras;
    for (const auto& path : files)
        if (const auto camera = readFakeCamera(path))
            cameras.push_back({camera->card, path.string()});
    return cameras;
}

DriverOpening openFakeCamera(const std::filesystem::path& path)
{
    DriverOpening opening{nullptr, DriverProblem::noDevice, path.string()};
    const auto camera = readFakeCamera(path);
    if (!camera)
        return opening;
    if (camera->fault != DriverProblem::none) {
        opening.problem = camera->fault;
        return opening;
    }
    opening.driver = std::make_unique<FakeCamera>(camera->card, path, openPatternDriver({}));
    opening.problem = DriverProblem::none;
    return opening;
}

}  // namespace zorbi::engine
