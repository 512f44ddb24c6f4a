// vimbrel-capture as a user meets it: number options checked for being finite and in range,
// a video made by ffmpeg started without a shell (a recording stand-in for ffmpeg shows the
// arguments arrive unchanged), a missing ffmpeg, the soundtrack to standard output, and a
// real two-second MP4 checked with ffprobe and against the PNG capture of the same instant.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

class CaptureTool : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }
    ProcessResult capture(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        all.insert(all.end(), env.begin(), env.end());
        return runProcess(VT_CAPTURE_EXE, args, all, 0, dataDir());
    }
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            out.insert(e.path().filename().string());
        return out;
    }
};

} // namespace

TEST_F(CaptureTool, NumberOptionsAreFiniteAndInRange) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--frames", "nan:1:5"}, "invalid --frames 'nan:1:5'"},
        {{"--frames", "0:inf:5"}, "invalid --frames '0:inf:5'"},
        {{"--frames", "0:1:nan"}, "invalid --frames '0:1:nan'"},
        {{"--frames", "0:1:0"}, "invalid --frames '0:1:0'"},
        {{"--frames", "2:1:5"}, "invalid --frames '2:1:5'"},
        {{"--frames", "0:61:5"}, "invalid --frames '0:61:5'"},
        {{"--at", "nan"}, "invalid --at 'nan'"},
        {{"--at", "-inf"}, "invalid --at '-inf'"},
        {{"--at", "-1"}, "invalid --at '-1'"},
        {{"--at=60.5"}, "invalid --at '60.5'"},
        {{"--at", "1", "--step", "nan"}, "invalid --step 'nan'"},
        {{"--at", "1", "--step", "0"}, "invalid --step '0'"},
        {{"--at", "1", "--step", "1e300"}, "invalid --step '1e300'"},
        {{"--frames", "0:0.2:5", "--video", "v.mp4"},
         "--frames 0:0.2:5 gives 1 frame; a video needs two or more"},
        {{"--video", "v.mp4"}, "--video takes its frames from --frames alone"},
        {{"--at", "1", "--video", "v.mp4"}, "--video takes its frames from --frames alone"},
        {{"-o", "x"}, "nothing to capture: give --frames, --at, --wav or --video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        // Relative names land in the test's folder.
        for (std::string& a : args)
            if (a == "v.mp4") a = dir + "/v.mp4";
        ProcessResult r = capture(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(std::string("vimbrel-capture: ") + c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'vimbrel-capture --help'.\n");
    }
    // A folder for the frames that cannot be made fails before any work.
    writeFile(dir + "/plain", "a file");
    ProcessResult r = capture({"--at", "1", "-o", dir + "/plain/none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vimbrel-capture: " + dir + "/plain/none: Not a directory\n");
    EXPECT_EQ(files(), std::set<std::string>{"plain"});
}

#ifndef _WIN32 // the Windows harness reads output in text mode
// The soundtrack sent to standard output is the one written to a file.
TEST_F(CaptureTool, SoundtrackToStandardOutput) {
    ProcessResult file = capture({"--wav", dir + "/s.wav"});
    ASSERT_EQ(file.status, 0) << file.err;
    ProcessResult piped = capture({"--wav", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const std::string wav = readFile(dir + "/s.wav");
    EXPECT_EQ(wav.size(), 44u + 60u * 44100 * 4);
    EXPECT_TRUE(piped.out == wav) << piped.out.size() << " bytes";
}

// File names that a shell would run as commands reach ffmpeg unchanged as arguments.
TEST_F(CaptureTool, VideoNamesNeverReachAShell) {
    const std::string bin = dir + "/bin", log = dir + "/args.log";
    fs::create_directory(bin);
    writeFile(bin + "/ffmpeg",
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FFMPEG_LOG\"; done\n"
              "echo --- >> \"$FFMPEG_LOG\"\n"
              // Only the encoder is fed through its standard input.
              "case \" $* \" in *\" -i - \"*) exec cat > /dev/null ;; esac\n");
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    // Each capture starts the demo, so one name carries both forms of command substitution.
    const std::vector<std::string> names = {"$(touch x)`touch y`.mp4", "c\";touch z;\".mp4"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::remove(log);
        ProcessResult r = capture({"--frames", "0:0.1:20", "--video", dir + "/" + name},
                                  {"PATH=" + bin + ":/usr/bin:/bin", "FFMPEG_LOG=" + log});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string args = readFile(log);
        // The encoder and the muxer; the target reached as a plain file, never a shell word.
        EXPECT_NE(args.find("\n-i\n-\n"), std::string::npos) << args;
        EXPECT_NE(args.find("\nfile:" + dir + "/" + name.substr(0, name.size() - 4)),
                  std::string::npos)
            << args;
        EXPECT_TRUE(fs::exists(dir + "/" + name));
    }
    for (const char* made : {"x", "y", "z"}) {
        EXPECT_FALSE(fs::exists(dir + "/" + made)) << made;
        EXPECT_FALSE(fs::exists(dataDir() + "/" + made)) << made;
    }
    std::set<std::string> expected = {"bin", "args.log"};
    for (const std::string& name : names) expected.insert(name);
    EXPECT_EQ(files(), expected);
}

// Without ffmpeg the capture says so, fails, and leaves nothing behind.
TEST_F(CaptureTool, MissingFfmpegIsReported) {
    fs::create_directory(dir + "/empty");
    ProcessResult r =
        capture({"--frames", "0:0.1:20", "--video", dir + "/v.mp4"}, {"PATH=" + dir + "/empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "vimbrel-capture: ffmpeg: not found; --video needs ffmpeg on the PATH\n");
    EXPECT_EQ(files(), (std::set<std::string>{"empty"}));
}

namespace {

// The frames' pixels as 8-bit RGB, decoded by ffmpeg.
std::string decodeRgb(const std::vector<std::string>& input) {
    std::vector<std::string> args = {"-v", "error"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ProcessResult r = runProcess("/usr/bin/ffmpeg", args);
    return r.status == 0 ? r.out : "";
}

double psnr(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = (double)(uint8_t)a[i] - (double)(uint8_t)b[i];
        sum += d * d;
    }
    double mse = sum / (double)a.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Two seconds as a real MP4: H.264 640x480 at the asked rate with every frame, AAC sound of
// the same length, and a decoded frame close to the PNG capture of its instant.
TEST_F(CaptureTool, Mp4ExportWithFfmpeg) {
    ASSERT_TRUE(fs::exists("/usr/bin/ffmpeg") && fs::exists("/usr/bin/ffprobe"))
        << "ffmpeg is installed by scripts/setup.sh";
    const std::string mp4 = dir + "/two.mp4";
    // Frames simulated in between every 100 ms keep the runs short; the PNG is made alike.
    ProcessResult r = capture({"--frames", "0:2:10", "--step", "100", "--video", mp4});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(), (std::set<std::string>{"two.mp4"}));
    ProcessResult probe =
        runProcess("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                        "stream=codec_type,codec_name,width,height,r_frame_rate,"
                                        "nb_read_frames,duration",
                                        "-of", "compact=p=0", mp4});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_TRUE(searchRegex(probe.out, "^codec_name=h264[|]codec_type=video[|]width=640[|]"
                                       "height=480[|]r_frame_rate=10/1[|]duration=2\\.0+[|]"
                                       "nb_read_frames=20\n"))
        << probe.out;
    EXPECT_TRUE(searchRegex(probe.out, "\ncodec_name=aac[|]codec_type=audio[|]"
                                       "r_frame_rate=0/0[|]duration=(1\\.9[5-9]|2\\.0)[0-9]*[|]"))
        << probe.out;

    // Frame 10 of the video is demo time 1 s.
    ProcessResult png = capture({"--at", "1", "--step", "100", "-o", dir});
    ASSERT_EQ(png.status, 0) << png.err;
    std::string fromVideo = decodeRgb({"-i", mp4, "-vf", "select=eq(n\\,10)"});
    std::string fromPng = decodeRgb({"-i", dir + "/frame-0001000.png"});
    ASSERT_EQ(fromPng.size(), 640u * 480 * 3);
    EXPECT_GT(psnr(fromVideo, fromPng), 35.0);
    // A frame of another instant is further away: the comparison can fail.
    std::string otherFrame = decodeRgb({"-i", mp4, "-vf", "select=eq(n\\,0)"});
    EXPECT_LT(psnr(otherFrame, fromPng), psnr(fromVideo, fromPng));
}
#endif
