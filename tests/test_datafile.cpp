// kickmere.dat as the build writes it, the writer behind it, and what the
// renderer does when the file is missing or lacks its pictures.
#include <gtest/gtest.h>

#include "WorldFixtures.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AllegroTestScreen.h"
#include "render/DataFile.h"
#include "render/Renderer.h"
#include "sound/Samples.h"

namespace kickmere {
namespace {

// Gives each test a memory screen and a display state with nothing prepared in it, so that
// pictures from one test's data cannot serve the next.
class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        startAllegroOnMemoryScreen(640, 400);
        discardDisplayState();
    }
    void TearDown() override {
        discardDisplayState();
    }
    // Prepares the display from data and returns what went to standard error.
    std::string prepareWith(DATAFILE* data) {
        // Eight chasers are enough controllers for a frame; the tests look at the pictures
        // prepared and the message, not at the play.
        World world = fixtures::defaultMatchWorld();
        std::vector<Controller> controllers(8, Controller::ofKind(Chaser));
        testing::internal::CaptureStderr();
        // Two frames are drawn under one capture. A message repeated on the second frame would
        // appear twice in the result and fail the callers' exact comparison.
        drawFrame(world, controllers, Alone, data);
        drawFrame(world, controllers, Alone, data);
        return testing::internal::GetCapturedStderr();
    }
};

// The sizes are checked first, so the loops stay inside both pictures. A fatal failure ends only
// this helper, at the first wrong pixel, and the calling test goes on.
void expectSamePixels(const RgbPicture& expected, BITMAP* actual) {
    ASSERT_EQ(actual->w, expected.width);
    ASSERT_EQ(actual->h, expected.height);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            ASSERT_EQ(colourAt(actual, x, y), expected.at(x, y)) << x << "," << y;
}

TEST_F(DataFileTest, BuiltFileHoldsThePicturesInOrderThenTheSounds) {
    // The path is relative, so the test has to run in the folder where the build put the file.
    DATAFILE* data = load_datafile("kickmere.dat");
    ASSERT_NE(data, nullptr) << "kickmere.dat in the build folder";
    ASSERT_TRUE(dataFileHasPictures(data));
    // The order matters as much as the names: the ball is object 0 and pose n is object n + 1,
    // which the pixel checks below rely on.
    const char* names[4] = {"BALL", "PLAYER_A", "PLAYER_B", "PLAYER_C"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data[i].type, DAT_BITMAP);
        EXPECT_STREQ(get_datafile_property(&data[i], DAT_NAME), names[i]);
    }
    expectSamePixels(drawBallArtwork(), static_cast<BITMAP*>(data[0].dat));
    for (int pose = 0; pose < 3; ++pose) expectSamePixels(drawPlayerArtwork(pose), static_cast<BITMAP*>(data[pose + 1].dat));
    // Then the sounds, found by name, as Allegro keeps them: unsigned, centred on 0x8000.
    for (int e = 0; e < SOUND_EFFECT_COUNT; ++e) {
        const PcmSound sound = synthesiseSound(static_cast<SoundEffect>(e));
        // The sounds follow the four pictures in the order of the SoundEffect values, so effect 0
        // is object 4.
        const DATAFILE& object = data[4 + e];
        ASSERT_EQ(object.type, DAT_SAMPLE) << sound.name;
        EXPECT_STREQ(get_datafile_property(&object, DAT_NAME), sound.name.c_str());
        const SAMPLE* sample = static_cast<const SAMPLE*>(object.dat);
        EXPECT_EQ(sample->bits, 16);
        EXPECT_EQ(sample->stereo, 0);
        EXPECT_EQ(sample->freq, SAMPLE_RATE);
        // The length counts values, not bytes, and must match before the loop reads that many from
        // the sample.
        ASSERT_EQ(sample->len, sound.values.size());
        const uint16_t* values = static_cast<const uint16_t*>(sample->data);
        // Flipping the top bit turns a signed value into one centred on 0x8000: 0 becomes 0x8000,
        // 1000 (0x03E8) becomes 0x83E8 and -1000 (0xFC18) becomes 0x7C18.
        for (std::size_t i = 0; i < sound.values.size(); ++i)
            ASSERT_EQ(values[i], uint16_t(uint16_t(sound.values[i]) ^ 0x8000u)) << sound.name << " " << i;
    }
    // The end marker right after the last sound shows that the file holds nothing more.
    EXPECT_EQ(data[4 + SOUND_EFFECT_COUNT].type, DAT_END);
    unload_datafile(data);
}

TEST_F(DataFileTest, AllegrosOwnToolListsTheBuiltFile) {
    // Needs the dat program on the path. Its error output is joined to the listing, so a failure
    // message shows why it failed.
    std::FILE* listing = popen("dat -l kickmere.dat 2>&1", "r");
    ASSERT_NE(listing, nullptr);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, listing)) text += buffer;
    // The listing is read to its end before the close, which waits for the program and returns its
    // exit status; 0 means it accepted the file.
    ASSERT_EQ(pclose(listing), 0) << text;
    EXPECT_NE(text.find("BALL                         - bitmap (10x10, 24 bit)"), std::string::npos) << text;
    for (const char* name : {"PLAYER_A", "PLAYER_B", "PLAYER_C"})
        EXPECT_NE(text.find(std::string(name) + "                     - bitmap (30x30, 24 bit)"), std::string::npos)
            << text;
    // The spaces are part of the match, as the tool lines up its columns. The text stops after the
    // frequency, so the sound's length may change freely.
    EXPECT_NE(text.find("SOUND_GOAL                   - sample (16 bit mono, 22050"), std::string::npos) << text;
}

TEST_F(DataFileTest, WrittenColoursAndSizesComeBackExactly) {
    // Three pixels of three bytes make a row of nine bytes, so padding added to rows would shift
    // the second one.
    RgbPicture odd(3, 2, Rgb{});
    const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {250, 128, 7}, {255, 255, 255}};
    // Fills row by row: colour 4 lands at x 1, y 1. The pure red, green and blue and the unequal
    // {1, 2, 3} would show any swapped channels.
    for (int i = 0; i < 6; ++i) odd.set(i % 3, i / 3, colours[i]);
    ASSERT_TRUE(writeDataFile("test_datafile_odd.dat", {{"ODD", odd}, {"BALL", drawBallArtwork()}}));
    DATAFILE* data = load_datafile("test_datafile_odd.dat");
    ASSERT_NE(data, nullptr);
    expectSamePixels(odd, static_cast<BITMAP*>(data[0].dat));
    expectSamePixels(drawBallArtwork(), static_cast<BITMAP*>(data[1].dat));
    EXPECT_EQ(data[2].type, DAT_END);
    unload_datafile(data);
}

TEST(DataFileWriter, FailsWithoutLeavingAFileWhenTheFolderIsMissing) {
    EXPECT_FALSE(writeDataFile("no-such-folder/kickmere.dat", gamePictures()));
    struct stat info;
    // The writer's temporary name is the final name with .tmp added, and that must not exist after
    // the failure either.
    EXPECT_NE(stat("no-such-folder/kickmere.dat.tmp", &info), 0);
}

TEST(Artwork, FollowsTheRulesTheRendererApplies) {
    RgbPicture ball = drawBallArtwork();
    EXPECT_TRUE(ball.at(0, 0) == BALL_BACKGROUND);
    EXPECT_TRUE(ball.at(5, 5) != BALL_BACKGROUND);
    for (int pose = 0; pose < 3; ++pose) {
        RgbPicture player = drawPlayerArtwork(pose);
        int team = 0, background = 0, other = 0;
        for (Rgb c : player.pixels) {
            // The background test comes first, so a pixel that met both rules would count as
            // background and not as shirt.
            if (isPlayerBackground(c)) {
                ++background;
            } else if (isTeamColoured(c)) {
                ++team;
            } else {
                ++other;
            }
            // The exact background colour must fall under the wider rule that isPlayerBackground
            // applies.
            if (c == PLAYER_BACKGROUND) {
                EXPECT_TRUE(isPlayerBackground(c));
            }
        }
        EXPECT_GT(team, 40) << pose;    // shoulders and shirt
        EXPECT_GT(other, 40) << pose;   // head, outline, legs and boots
        // A picture has 30 x 30 = 900 pixels, so this asks for more than half of it to be
        // background.
        EXPECT_GT(background, 450) << pose;
        // The figure stands on (12, 14): the head is there, not background.
        EXPECT_FALSE(isPlayerBackground(player.at(12, 14))) << pose;
        // Each pass looks at one pixel on all four edges, so the figure must keep clear of the
        // whole border.
        for (int i = 0; i < 30; ++i) {
            EXPECT_TRUE(isPlayerBackground(player.at(i, 0)) && isPlayerBackground(player.at(0, i)) &&
                        isPlayerBackground(player.at(i, 29)) && isPlayerBackground(player.at(29, i)))
                << "pose " << pose << " edge " << i;
        }
    }
    // The running poses move the feet: all three differ.
    EXPECT_NE(drawPlayerArtwork(0).pixels == drawPlayerArtwork(1).pixels, true);
    EXPECT_NE(drawPlayerArtwork(1).pixels == drawPlayerArtwork(2).pixels, true);
    // This pair needs its own check: 0 differing from 1 and 1 from 2 would still allow 0 and 2 to
    // be equal.
    EXPECT_NE(drawPlayerArtwork(0).pixels == drawPlayerArtwork(2).pixels, true);
}

TEST(DataFileCheck, AcceptsWholeFilesAndRefusesCutOrDamagedOnes) {
    // The cases below depend on the byte layout of this file. Bytes 0 to 11 hold two magic words
    // and the object count, the first object's name property starts at 12, its type at 28, its two
    // sizes at 32 and 36, and its depth, width and height at 40, 42 and 44. Numbers are
    // big-endian.
    std::vector<uint8_t> good = encodeDataFile(gamePictures());
    EXPECT_TRUE(dataFileIsSound(good));
    // A header with a count of 0 and no objects after it is a valid file.
    EXPECT_TRUE(dataFileIsSound(encodeDataFile({})));
    // Every cut is refused, however short.
    for (std::size_t length = 0; length < good.size(); ++length)
        ASSERT_FALSE(dataFileIsSound(std::vector<uint8_t>(good.begin(), good.begin() + length))) << length;
    struct Case {
        const char* what;
        // The offsets assume that the first object is named BALL. A name of another length would
        // move everything from byte 28 on.
        std::size_t offset;
        uint8_t value;
    } cases[] = {
        {"compressed magic", 3, '!'},
        {"wrong second magic", 4, 'X'},
        {"more objects than stored", 11, 5},
        {"property longer than the file", 20, 0x7f},
        {"object larger than the file", 32, 0x7f},
        {"sizes that disagree", 39, 0x33},
        {"bitmap larger than its data", 44, 0x40},
        {"unknown colour depth", 41, 23},
    };
    // Each case changes one byte of a fresh copy, so a refusal comes from that byte alone. For the
    // sizes that disagree, the ball's object takes 6 + 10 x 10 x 3 = 306 bytes, 0x0132, and the
    // last byte 0x33 makes the second size 307. The 0x40 at 44 raises the height from 10 to
    // 0x400A, 16394 rows.
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.offset] = c.value;
        EXPECT_FALSE(dataFileIsSound(bad)) << c.what;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(dataFileIsSound(longer)) << "bytes after the last object";
}

// Files crafted to hurt Allegro's loader: each is small, sizes all fit, and
// each holds an object other than a plain bitmap or a whole sample.
struct CraftedFile {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<CraftedFile> craftedFiles() {
    // The last four bytes are the object count, so each file built on this header must hold
    // exactly one object.
    const std::vector<uint8_t> header = {'s', 'l', 'h', '.', 'A', 'L', 'L', '.', 0, 0, 0, 1};
    // Takes the object from its type or first property onwards: four letters of type, the size
    // twice, then that many bytes.
    auto file = [&](std::vector<uint8_t> object) {
        std::vector<uint8_t> bytes = header;
        bytes.insert(bytes.end(), object.begin(), object.end());
        return bytes;
    };
    // The unknown type must stay first, because the tests that swap files take entry 0. In the
    // last entry the bitmap itself is well formed, 6 bytes of header and 3 pixels making its 9, so
    // only the property can be the reason to refuse it.
    return {
        // Allegro calls the loader of an unknown type through a null pointer.
        {"unknown type", file({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})},
        // A run-length sprite of a depth Allegro cannot make: it frees twice.
        {"RLE sprite of depth 23", file({'R', 'L', 'E', ' ', 0, 0, 0, 12, 0, 0, 0, 12, 0, 23, 0, 1, 0, 1, 0, 0, 0, 2,
                                         0, 0})},
        {"compiled sprite", file({'C', 'M', 'P', ' ', 0, 0, 0, 12, 0, 0, 0, 12, 0, 23, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0})},
        // A sample whose length asks for 3.7 GB.
        {"sample of length 0x70726F70", file({'S', 'A', 'M', 'P', 0, 0, 0, 8, 0, 0, 0, 8, 0, 8, 0x2B, 0x11, 'p', 'r',
                                              'o', 'p'})},
        {"nested file", file({'F', 'I', 'L', 'E', 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0})},
        {"font", file({'F', 'O', 'N', 'T', 0, 0, 0, 2, 0, 0, 0, 2, 0, 8})},
        // A property of the type that ends Allegro's property list is never freed.
        {"property of the list's end type",
         file({'p', 'r', 'o', 'p', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'x', 'B', 'M', 'P', ' ', 0, 0, 0, 9, 0, 0, 0, 9,
               0, 8, 0, 3, 0, 1, 1, 2, 3})},
    };
}

TEST(DataFileCheck, AcceptsPlainBitmapsAndWholeSamplesOnly) {
    for (const CraftedFile& crafted : craftedFiles()) EXPECT_FALSE(dataFileIsSound(crafted.bytes)) << crafted.what;
    // A bitmap with a name property stays welcome.
    EXPECT_TRUE(dataFileIsSound(encodeDataFile({{"BALL", drawBallArtwork()}})));
}

TEST_F(DataFileTest, CraftedFilesGiveTheBuiltInPictures) {
    for (const CraftedFile& crafted : craftedFiles()) {
        const std::string path = "test_datafile_crafted.dat";
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before it is loaded.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(crafted.bytes.data()), crafted.bytes.size());
        // Without this, the pictures prepared in the previous pass would still be in use and no
        // message would come.
        discardDisplayState();
        DATAFILE* data = loadDataFile(path.c_str());
        EXPECT_EQ(data, nullptr) << crafted.what;
        // The message names kickmere.dat whatever file was tried, since the renderer gets only the
        // loaded data and not a path.
        EXPECT_EQ(prepareWith(data),
                  "kickmere: kickmere.dat is missing or lacks its four pictures; drawing the built-in ones\n")
            << crafted.what;
        EXPECT_TRUE(displayState().builtInArtwork) << crafted.what;
        // Reached with data only when the check above has failed, as that check does not end the
        // test.
        if (data) unload_datafile(data);
        std::remove(path.c_str());
    }
}

TEST(DataFileCheck, AcceptsWholeSamplesAndRefusesDamagedOnes) {
    // Four 16-bit values make 8 bytes of sample data, the figure that the cases below are measured
    // against.
    PcmSound sound{"S", SAMPLE_RATE, {0, 1000, -1000, 0}};
    const std::vector<uint8_t> good = encodeDataFile({}, {sound});
    EXPECT_TRUE(dataFileIsSound(good));
    EXPECT_TRUE(dataFileIsSound(encodeDataFile(gamePictures(), gameSounds())));
    for (std::size_t length = 0; length < good.size(); ++length)
        ASSERT_FALSE(dataFileIsSound(std::vector<uint8_t>(good.begin(), good.begin() + length))) << length;
    // The sample's header follows the name "S": bits at 37, frequency at 39,
    // then the length's two halves at 41 and 43, each a big-endian word.
    struct Case {
        const char* what;
        std::size_t offset;
        uint16_t word;
        // The verdict expected from dataFileIsSound, not a sample.
        bool sound;
    } cases[] = {
        {"more values than stored", 43, 5, false},
        {"a length beyond any file", 41, 0x4000, false},
        {"12-bit values", 37, 12, false},
        {"stereo needs twice the values", 37, uint16_t(-16), false},
        {"8-bit values fit twice over", 37, 8, true},
        {"8-bit stereo fits exactly", 37, uint16_t(-8), true},
        {"another frequency", 39, 11025, true},
    };
    // The data needed is length x channels x bytes per value, and a negative bit count means
    // stereo. Five values need 10 bytes and are refused; 16-bit stereo needs 4 x 2 x 2 = 16 and is
    // refused; 8-bit stereo needs exactly 8; 8-bit mono needs 4, and the spare bytes are accepted.
    // The 0x4000 is the upper half of the length, so it asks for over a thousand million values.
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = good;
        // The high byte goes first, as in the file: -16 is 0xFFF0 and is stored as FF, F0.
        changed[c.offset] = uint8_t(c.word >> 8);
        changed[c.offset + 1] = uint8_t(c.word);
        EXPECT_EQ(dataFileIsSound(changed), c.sound) << c.what;
    }
}

TEST_F(DataFileTest, DamagedFilesAreNotHandedToAllegrosLoader) {
    // The encoded bytes are valid until the last 100 are left off, so the refusal comes from the
    // cut.
    std::vector<uint8_t> good = encodeDataFile(gamePictures());
    std::ofstream("test_datafile_cut.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), good.size() - 100);
    EXPECT_EQ(loadDataFile("test_datafile_cut.dat"), nullptr);
    EXPECT_EQ(loadDataFile("test_datafile_absent.dat"), nullptr);
    DATAFILE* built = loadDataFile("kickmere.dat");
    EXPECT_TRUE(dataFileHasPictures(built));
    if (built) unload_datafile(built);
}

// Replaces what was there, and the stream is closed on return, so callers may open or rename the
// file at once.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// What loadDataFile said on standard error, and whether it loaded anything.
std::string loadSays(const std::string& path, bool* loaded) {
    // The capture encloses only the load, so messages from elsewhere cannot mix in. The data is
    // released here, and the caller learns only whether there was any.
    testing::internal::CaptureStderr();
    DATAFILE* data = loadDataFile(path.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    *loaded = data != nullptr;
    if (data) unload_datafile(data);
    return said;
}

TEST_F(DataFileTest, FilesThatCannotBeDataFilesAreNotReadAndSaySo) {
    const std::string zero = "test_datafile_zero.dat", huge = "test_datafile_huge.dat",
                      folder = "test_datafile_folder.dat", pipe = "test_datafile_pipe.dat",
                      cut = "test_datafile_cut_short.dat", over = "test_datafile_over.dat";
    // Opening the link reaches the device behind it, which would give zeros without end to a
    // reader that waits for the end of the file.
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    // Sparse: three gigabytes that take no room, and would take all memory.
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the shift because 3 << 30 does not fit in a 32-bit int. The result is
    // 3221225472 bytes.
    ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);
    close(fd);
    // The link, the folder and the pipe can be made only where nothing has their names, so the
    // clean-up below is needed for the next run.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Nothing ever writes to it: opening it must not wait for a writer.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::vector<uint8_t> good = encodeDataFile(gamePictures());
    // One byte short: it passes as a regular file of allowed size, and only the check of its
    // contents can refuse it.
    writeBytes(cut, std::vector<uint8_t>(good.begin(), good.end() - 1));
    // One byte over the limit is the smallest size that must be refused.
    writeBytes(over, std::vector<uint8_t>(MAX_DATA_FILE_BYTES + 1, 0));
    const std::string bound = std::to_string(MAX_DATA_FILE_BYTES);
    struct Case {
        // A reference is enough, as the strings above outlive the cases.
        const std::string& path;
        std::string said;
    } cases[] = {
        {zero, "kickmere: " + zero + " is not a regular file; not loaded\n"},
        {huge, "kickmere: " + huge + " is larger than " + bound + " bytes; not loaded\n"},
        {over, "kickmere: " + over + " is larger than " + bound + " bytes; not loaded\n"},
        {folder, "kickmere: " + folder + " is not a regular file; not loaded\n"},
        {pipe, "kickmere: " + pipe + " is not a regular file; not loaded\n"},
        {cut, "kickmere: " + cut + " is damaged or not a kickmere data file; not loaded\n"},
    };
    for (const Case& c : cases) {
        // Starts as true so that the check below depends on loadSays having set it.
        bool loaded = true;
        EXPECT_EQ(loadSays(c.path, &loaded), c.said) << c.path;
        EXPECT_FALSE(loaded) << c.path;
    }
    for (const std::string& path : {zero, huge, pipe, cut, over}) std::remove(path.c_str());
    rmdir(folder.c_str());
    // A file that is not there says nothing: the game looks in the next place.
    bool loaded = true;
    EXPECT_EQ(loadSays("test_datafile_absent.dat", &loaded), "");
    EXPECT_FALSE(loaded);
}

// The file is opened once: what that open found is what is checked and
// loaded, whatever is put in its place under its name afterwards.
TEST_F(DataFileTest, AFileSwappedInAfterTheOpenIsNeverLoaded) {
    const std::string name = "test_datafile_swapped.dat", swapIn = "test_datafile_swap_in.dat";
    // Allegro's own loader calls through a null pointer on this one.
    const std::vector<uint8_t> crafted = craftedFiles()[0].bytes;
    const std::vector<uint8_t> good = encodeDataFile(gamePictures());

    writeBytes(name, good);
    // From here the descriptor stands for the good file itself and no longer depends on the name.
    int fd = open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    writeBytes(swapIn, crafted);
    // A rename puts another file under the name and leaves the opened one untouched. Writing to
    // the name instead would have changed the very file that the descriptor reads.
    ASSERT_EQ(std::rename(swapIn.c_str(), name.c_str()), 0);
    DATAFILE* data = loadOpenDataFile(fd, name.c_str());
    // The load leaves the descriptor open, so the caller closes it. The name passed along appears
    // in the message checked below.
    close(fd);
    EXPECT_TRUE(dataFileHasPictures(data)) << "the pictures of the file that was opened";
    if (data) unload_datafile(data);

    // The other way round: a damaged file opened, a good one put in its place.
    fd = open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    writeBytes(swapIn, good);
    // The name now leads to good pictures, so a loader that opened it again would return data here
    // instead of the message.
    ASSERT_EQ(std::rename(swapIn.c_str(), name.c_str()), 0);
    testing::internal::CaptureStderr();
    data = loadOpenDataFile(fd, name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kickmere: " + name + " is damaged or not a kickmere data file; not loaded\n");
    close(fd);
    EXPECT_EQ(data, nullptr);
    if (data) unload_datafile(data);
    std::remove(name.c_str());
}

// Another program swaps a crafted file and a good one in turn under the name
// while the game loads it, again and again: each load gets one whole file,
// checked, or nothing, and none crashes.
TEST_F(DataFileTest, LoadsWhileTheFileIsSwappedUnderItsNameGetOneWholeFileOrNone) {
    const std::string name = "test_datafile_racing.dat";
    const std::vector<uint8_t> crafted = craftedFiles()[0].bytes;
    const std::vector<uint8_t> good = encodeDataFile(gamePictures());
    writeBytes("test_datafile_racing_good.dat", good);
    writeBytes("test_datafile_racing_crafted.dat", crafted);
    writeBytes(name, good);
    std::atomic<bool> stop{false};
    // Each turn copies a file under a spare name and then renames it into place, so the name never
    // leads to a half-written file. Even turns bring the crafted file and odd ones the good one.
    // The loop ends by itself after 200000 turns if the loads have not finished sooner.
    std::thread swapper([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            const std::string from = i % 2 ? "test_datafile_racing_good.dat" : "test_datafile_racing_crafted.dat";
            const std::string next = "test_datafile_racing_next.dat";
            std::ifstream in(from, std::ios::binary);
            std::ofstream(next, std::ios::binary) << in.rdbuf();
            std::rename(next.c_str(), name.c_str());
        }
    });
    int loaded = 0;
    // Loads that meet the crafted file write a message, and up to 20000 of them would flood the
    // test's output.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20000; ++i) {
        DATAFILE* data = loadDataFile(name.c_str());
        if (!data) continue;
        ++loaded;
        // This check must not be a fatal one: returning before the join would destroy a running
        // thread, which ends the program.
        EXPECT_TRUE(dataFileHasPictures(data));
        unload_datafile(data);
    }
    testing::internal::GetCapturedStderr();
    stop = true;
    // The files may be removed only after the join, or the swapper could create them again.
    swapper.join();
    // Guards against a test that passes because every load was refused.
    EXPECT_GT(loaded, 0);
    for (const char* path : {"test_datafile_racing.dat", "test_datafile_racing_good.dat",
                             "test_datafile_racing_crafted.dat", "test_datafile_racing_next.dat"})
        std::remove(path);
}

// The pictures prepared from the built file, to compare with the fallback's.
std::vector<std::vector<int>> preparedPixels() {
    std::vector<std::vector<int>> all;
    const DisplayState& s = displayState();
    std::vector<BITMAP*> pictures(s.playerPictures.begin(), s.playerPictures.end());
    pictures.push_back(s.ballPicture);
    for (BITMAP* picture : pictures) {
        std::vector<int> pixels;
        for (int y = 0; y < picture->h; ++y)
            for (int x = 0; x < picture->w; ++x) pixels.push_back(getpixel(picture, x, y));
        all.push_back(pixels);
    }
    return all;
}

TEST_F(DataFileTest, WithoutUsablePicturesTheRendererDrawsTheBuiltInOnesAndSaysSoOnce) {
    DATAFILE* built = loadDataFile("kickmere.dat");
    ASSERT_NE(built, nullptr);
    // The reference run: the built file gives no message, and its pixels are what the fallback
    // must match.
    EXPECT_EQ(prepareWith(built), "");
    EXPECT_FALSE(displayState().builtInArtwork);
    auto fromFile = preparedPixels();
    // Can be released now, because fromFile holds plain numbers.
    unload_datafile(built);

    // A truncated file does not load at all.
    {
        std::ifstream in("kickmere.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream("test_datafile_truncated.dat", std::ios::binary).write(bytes.data(), bytes.size() / 2);
    }
    // A valid bitmap of 12 x 12 where the renderer wants a ball of 10 x 10, so all four pictures
    // are there and only the size is wrong.
    RgbPicture big(12, 12, Rgb{1, 2, 3});
    // This file is well formed but holds two pictures of the four, so it is the renderer that has
    // to turn it down.
    ASSERT_TRUE(writeDataFile("test_datafile_two.dat", {{"BALL", drawBallArtwork()}, {"A", drawPlayerArtwork(0)}}));
    ASSERT_TRUE(writeDataFile("test_datafile_sizes.dat", {{"BALL", big},
                                                           {"A", drawPlayerArtwork(0)},
                                                           {"B", drawPlayerArtwork(1)},
                                                           {"C", drawPlayerArtwork(2)}}));
    struct Case {
        const char* what;
        const char* file;
    } cases[] = {{"no file", nullptr},
                 {"missing file", "test_datafile_absent.dat"},
                 {"truncated file", "test_datafile_truncated.dat"},
                 {"two pictures only", "test_datafile_two.dat"},
                 {"wrong ball size", "test_datafile_sizes.dat"}};
    for (const Case& c : cases) {
        // Also drops the pictures prepared from the built file, which would otherwise hide the
        // fallback in the first case.
        discardDisplayState();
        DATAFILE* data = c.file ? loadDataFile(c.file) : nullptr;
        // The load comes before the capture starts, so the loader's own message about a truncated
        // file is not part of this text.
        std::string said = prepareWith(data);
        EXPECT_TRUE(displayState().builtInArtwork) << c.what;
        EXPECT_EQ(said, "kickmere: kickmere.dat is missing or lacks its four pictures; drawing the built-in ones\n")
            << c.what;
        // The built-in pictures must equal those from the file pixel by pixel, so a player sees no
        // difference when the file is missing.
        EXPECT_EQ(preparedPixels(), fromFile) << c.what;
        // Released only after the comparison, when the frames drawn from it are done.
        if (data) unload_datafile(data);
    }
}

} // namespace
} // namespace kickmere
