/*
 * Runs the test host's info command on the built bundle and checks what it reports: the plug-in's
 * identity and buses, its parameters in order with their defaults, step counts and texts, and the
 * moduleinfo.json inside the bundle. The last test gives the host eight bad command lines and
 * checks that each is refused with a single prefixed line and a positive exit code. hostInfo and
 * moduleInfo parse fresh JSON on every call.
 */
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// extraArguments go after "info" and the bundle path, so any options follow the bundle. A non-zero
// exit fails the test but does not stop it, and the output is parsed either way.
juce::var hostInfo (const juce::StringArray& extraArguments = {})
{
    juce::StringArray arguments { "info", HostRunner::bundle().getFullPathName() };
    arguments.addArray (extraArguments);

    const auto result = HostRunner::run (arguments);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return juce::JSON::parse (result.output);
}

/** moduleinfo.json allows trailing commas, which JUCE's JSON parser refuses. */
juce::var moduleInfo()
{
    const auto text = HostRunner::bundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString().toStdString();
    // Drops a comma when only whitespace stands between it and a closing brace or bracket, and
    // keeps that bracket through $1: ",\n  }" becomes "\n  }".
    const auto strict = std::regex_replace (text, std::regex (",(\\s*[}\\]])"), "$1");
    return juce::JSON::parse (juce::String (strict));
}
} // namespace

TEST (HostInfo, IdentityAsTheHostSeesIt)
{
    const auto info = hostInfo();

    EXPECT_EQ (info["name"].toString(), "Vardelle");
    EXPECT_EQ (info["vendor"].toString(), "Brenvale Audio");
    EXPECT_EQ (info["version"].toString(), VARDELLE_VERSION);
    EXPECT_FALSE ((bool) info["acceptsMidi"]);
    EXPECT_FALSE ((bool) info["producesMidi"]);
    EXPECT_EQ ((double) info["tailSeconds"], 0.0);
    EXPECT_FALSE ((bool) info["supportsDoublePrecision"]);

    // One loop covers both bus lists. ASSERT_EQ leaves the whole test when a list does not hold
    // exactly one bus, so buses[0] is never read from an empty list.
    for (auto [key, name] : { std::pair { "inputs", "Input" }, std::pair { "outputs", "Output" } })
    {
        const auto buses = info[key];
        ASSERT_EQ (buses.size(), 1) << key;
        EXPECT_EQ (buses[0]["name"].toString(), name);
        EXPECT_EQ ((int) buses[0]["channels"], 2);
    }
}

TEST (HostInfo, FourParametersThenTheBypass)
{
    struct Expected
    {
        const char* name;
        const char* label;
        double defaultValue;
        int stepCount;
        const char* text;
    };

    // Row i is matched to entry i of the parsed list, so a change in the host's parameter order
    // fails here as well as a changed value.
    const Expected expected[] {
        { "Intensity", "%", 0.5, 0, "50.0" },
        { "Model", "", 0.0, 3, "MAGNETIC" },
        { "Quality", "", 0.5, 2, "MID" },
        { "Auto Gain", "", 0.0, 1, "Off" },
        { "Bypass", "", 0.0, 1, "Off" },
    };

    const auto parameters = hostInfo()["parameters"];
    // ASSERT rather than EXPECT, so that the loop below never indexes expected past its five rows.
    ASSERT_EQ (parameters.size(), (int) std::size (expected));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& p = parameters[i];
        SCOPED_TRACE (expected[i].name);

        EXPECT_EQ (p["name"].toString(), expected[i].name);
        EXPECT_EQ (p["label"].toString(), expected[i].label);
        EXPECT_DOUBLE_EQ ((double) p["default"], expected[i].defaultValue);
        EXPECT_EQ ((int) p["stepCount"], expected[i].stepCount);
        // discrete must agree with stepCount: Intensity's 0 steps means continuous, and any
        // positive count means discrete.
        EXPECT_EQ ((bool) p["discrete"], expected[i].stepCount > 0);
        EXPECT_EQ (p["text"].toString(), expected[i].text);
    }
}

TEST (HostInfo, ModuleInfoNamesBothClassesWithTheirIds)
{
    const auto info = moduleInfo();
    // A missing file loads as empty text, and that or JSON still broken after the comma pass gives
    // a non-object. The test stops here before the field lookups.
    ASSERT_TRUE (info.isObject()) << "moduleinfo.json did not parse";

    EXPECT_EQ (info["Name"].toString(), "Vardelle");
    EXPECT_EQ (info["Version"].toString(), VARDELLE_VERSION);
    EXPECT_EQ (info["Factory Info"]["Vendor"].toString(), "Brenvale Audio");
    EXPECT_EQ (info["Factory Info"]["URL"].toString(), "");
    EXPECT_EQ (info["Factory Info"]["E-Mail"].toString(), "");
    EXPECT_TRUE ((bool) info["Factory Info"]["Flags"]["Unicode"]);

    struct ExpectedClass
    {
        const char* category;
        const char* cid;
    };

    // Ids in the SDK's reading order: two fixed words, then the codes "Brvl" and "Vrdl".
    const ExpectedClass expected[] {
        { "Audio Module Class", "ABCDEF019182FAEB4272766C5672646C" },
        { "Component Controller Class", "ABCDEF011234ABCD4272766C5672646C" },
    };

    const auto classes = info["Classes"];

    // The inner loop scans every class and keeps the last one with a matching category. If no
    // class matches, found stays null and ASSERT_NE ends the test.
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.category);
        const juce::var* found = nullptr;

        for (const auto& c : *classes.getArray())
            if (c["Category"].toString() == e.category)
                found = &c;

        ASSERT_NE (found, nullptr);
        EXPECT_EQ ((*found)["CID"].toString(), e.cid);
        EXPECT_EQ ((*found)["Name"].toString(), "Vardelle");
        EXPECT_EQ ((*found)["Vendor"].toString(), "Brenvale Audio");
        EXPECT_EQ ((*found)["Version"].toString(), VARDELLE_VERSION);
        EXPECT_EQ ((*found)["Sub Categories"][0].toString(), "Fx");
        EXPECT_EQ ((int) (*found)["Class Flags"], 0);
        EXPECT_EQ ((int) (*found)["Cardinality"], 0x7FFFFFFF);
    }
}

TEST (HostInfo, BadInputGetsOneLineAndANonZeroExit)
{
    // Text that exists on disk but is not a WAV. It is deleted only after every case has run.
    const auto tempWav = juce::File::createTempFile (".wav");
    tempWav.replaceWithText ("not a wav file");

    // Each command line is wrong in one way: a bundle path that does not exist, the temp folder in
    // place of a bundle, a non-numeric rate, an option the host doesn't take, an unreadable input,
    // a missing input, a model value outside the list, and a command other than info or render.
    const juce::StringArray cases[] {
        { "info", "/nonexistent/Vardelle.vst3" },
        { "info", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() },
        { "info", HostRunner::bundle().getFullPathName(), "--rate", "fast" },
        { "info", HostRunner::bundle().getFullPathName(), "--colour", "red" },
        { "render", HostRunner::bundle().getFullPathName(), "--in", tempWav.getFullPathName(), "--out", "/tmp/never.wav" },
        { "render", HostRunner::bundle().getFullPathName(), "--in", "/nonexistent.wav", "--out", "/tmp/never.wav" },
        { "render", HostRunner::bundle().getFullPathName(), "--in", tempWav.getFullPathName(), "--out", "/tmp/never.wav", "--model", "FUZZ" },
        { "play", HostRunner::bundle().getFullPathName() },
    };

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto result = HostRunner::run (arguments);

        EXPECT_NE (result.exitCode, 0);
        // run leaves -1 when the host had to be killed, so a hang fails here even though EXPECT_NE
        // passes.
        EXPECT_GT (result.exitCode, 0) << "the host must exit, not crash";
        EXPECT_TRUE (result.output.startsWith ("vardelle-host: ")) << result.output;
        // trimEnd lets one trailing newline through. Any newline left after it means the message
        // took more than one line.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << result.output;
    }

    tempWav.deleteFile();
}
