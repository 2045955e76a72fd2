// plot.cpp - data files, the gnuplot script and the gnuplot process.
#include "plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "cli.h"
#include "files.h"
#include "spectrum.h"

namespace qsim {

namespace {

// Draws the filter response, input spectrum and output spectrum as three stacked panels by handing
// text files to gnuplot. renderPlot writes one data file per panel through writeSpectrum, builds
// the script with curves supplying the per-channel clauses, and calls runGnuplot to fork, exec and
// wait. Script and data refer to each other by bare file names, so the child changes into the
// scratch directory first. A failed start, a bad exit status or an absent PNG becomes a CliError.
void writeSpectrum(const std::string &path, const Spectrum &spectrum) {
    std::ofstream out(path);
    if (!out) throw CliError(kExitUsage, "cannot write plot data " + path);
    char line[64];
    for (std::size_t i = 0; i < spectrum.frequency.size(); ++i) {
        std::snprintf(line, sizeof line, "%.9g", spectrum.frequency[i]);
        out << line;
        // The frequency is column 1 and curve c is column c + 2, which curves() relies on. Each
        // curve must be at least as long as frequency, since curve[i] is not checked.
        for (const std::vector<double> &curve : spectrum.levelDb) {
            std::snprintf(line, sizeof line, " %.6g", curve[i]);
            out << line;
        }
        out << '\n';
    }
    if (!out) throw CliError(kExitUsage, "cannot write plot data " + path);
}

std::string curves(const char *file, std::size_t count, const char *label) {
    std::string text;
    for (std::size_t c = 0; c < count; ++c) {
        // Comma, backslash and newline continue gnuplot's plot command. Two channels give "using
        // 1:2 ... ch 0" and, on the next line, "using 1:3 ... ch 1".
        if (c > 0) text += ", \\\n     ";
        text += "'" + std::string(file) + "' using 1:" + std::to_string(c + 2) +
                " with lines title '" + label + " ch " + std::to_string(c) + "'";
    }
    return text;
}

// Runs gnuplot on script in dir; its messages go to a log file there.
void runGnuplot(const std::string &dir, const std::string &script) {
    const std::string log = dir + "/gnuplot.log";
    std::optional<SignalsHeld> held(std::in_place);  // until the handlers know the child
    pid_t child = ::fork();
    if (child < 0) throw CliError(kExitUsage, std::string("cannot start gnuplot: ") + std::strerror(errno));
    if (child == 0) {
        // The handlers go before the signal mask is restored, so a signal arriving in the child
        // cannot run the parent's cleanup. The mask must be restored because exec passes it on,
        // and gnuplot would start with those signals blocked.
        dropCleanupHandlers();
        ::sigprocmask(SIG_SETMASK, &held->before(), nullptr);
        // _exit is used in the child so that the parent's exit handlers and buffered output are
        // not run a second time.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        int fd = ::open("gnuplot.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        // Keeps gnuplot from reading the tool's own standard input.
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
        char program[] = "gnuplot";
        // execvp takes writable char pointers, so the name is copied, and the terminating zero has
        // to be added by hand.
        std::vector<char> scriptName(script.begin(), script.end());
        scriptName.push_back('\0');
        // execvp returns only on failure; the exit status 127 then tells the parent that gnuplot
        // could not be started.
        char *argv[] = {program, scriptName.data(), nullptr};
        ::execvp(program, argv);
        ::_exit(127);
    }
    setCleanupChild(child);
    held.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            setCleanupChild(0);
            throw CliError(kExitUsage, "lost the gnuplot process");
        }
    }
    // Once the child is reaped its process id can be reused, so the cleanup must forget it.
    setCleanupChild(0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        throw CliError(kExitUsage,
                       "--plot needs gnuplot, which is not installed (Debian: apt-get install gnuplot-nox)");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps the end of the log: of 1000 bytes, the last 600 are shown.
        if (text.size() > 600) text = text.substr(text.size() - 600);
        throw CliError(kExitUsage, "gnuplot failed to draw the plot:\n" + text);
    }
}

}  // namespace

// These names must match the ones written out in runGnuplot, renderPlot and the script.
const std::vector<std::string> kPlotScratchFiles = {"response.dat", "input.dat", "output.dat",
                                                    "plot.gp", "gnuplot.log", "plot.png"};

std::string renderPlot(const PlotInput &plot, const std::string &scratchDir) {
    const bool hz = plot.inputRate > 0.0;
    const double rate = hz ? plot.inputRate : 1.0;
    // At 48000 Hz and a decimation of 4 this is 12000, and the dashed line stands at 6000. With no
    // known rate it is 0.25 and the line stands at 0.125 cycles per input sample.
    const double outRate = rate / plot.decimation;

    Spectrum response = firResponse(plot.taps, plot.filterComplex, rate);
    const Spectrum &in = plot.input;
    const Spectrum &out = plot.output;
    writeSpectrum(scratchDir + "/response.dat", response);
    writeSpectrum(scratchDir + "/input.dat", in);
    writeSpectrum(scratchDir + "/output.dat", out);

    const char *unit = hz ? "frequency (Hz)" : "frequency (cycles per input sample)";
    char nyquist[64];
    std::snprintf(nyquist, sizeof nyquist, "%.9g", outRate / 2.0);
    std::string script;
    script += "set terminal pngcairo size 1000,1000 font ',10'\n";
    script += "set output 'plot.png'\n";
    script += "set grid\nset key outside right\n";
    script += "set multiplot layout 3,1\n";
    script += std::string("set xlabel '") + unit + "'\nset ylabel 'dB'\n";
    // The arrow stays set for the whole multiplot, so the line appears in all three panels at the
    // same frequency.
    script += std::string("set arrow 1 from ") + nyquist + ", graph 0 to " + nyquist +
              ", graph 1 nohead dashtype 2 lc rgb '#888888'\n";
    script += "set title 'Prototype filter magnitude response (dashed: output Nyquist frequency)'\n";
    script += "set yrange [-120:10]\n";
    script += "plot 'response.dat' using 1:2 with lines lw 1.5 title '|H|'\n";
    // This range stays in force for both spectra, with the top left to gnuplot.
    script += "set yrange [-160:*]\n";
    script += "set title 'Input spectrum'\n";
    script += "plot " + curves("input.dat", in.levelDb.size(), "input") + "\n";
    script += "set title 'Output spectrum (after decimation)'\n";
    script += "plot " + curves("output.dat", out.levelDb.size(), "output") + "\n";
    script += "unset multiplot\n";
    {
        // The enclosing block closes the stream, and so flushes the script, before gnuplot starts.
        std::ofstream file(scratchDir + "/plot.gp");
        file << script;
        if (!file) throw CliError(kExitUsage, "cannot write the plot script");
    }
    runGnuplot(scratchDir, "plot.gp");
    const std::string png = scratchDir + "/plot.png";
    struct stat info {};
    // A zero exit status does not prove that a picture was written, so the file itself is checked.
    if (::stat(png.c_str(), &info) != 0 || info.st_size == 0)
        throw CliError(kExitUsage, "gnuplot made no plot");
    return png;
}

}  // namespace qsim
