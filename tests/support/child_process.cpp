/*
 * Runs programs by fork and exec with empty input, and gathers their status and output. RunProgram
 * catches the output in a file that it reads once the child has ended, while RunProgramThroughPipe
 * drains a pipe as the child runs. In the child, status 126 means that the directory could not be
 * entered and 127 that the exec failed.
 */
#include "tests/support/child_process.h"

#include "tests/support/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& directory,
                   const std::string& outputPath, void (*beforeExec)()) {
    pid_t child = fork();
    if (child == 0) {
        int input = open("/dev/null", O_RDONLY);
        // Opened before the chdir, so a relative outputPath is taken from the caller's directory.
        int output = outputPath.empty()
                         ? open("/dev/null", O_WRONLY)
                         : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        if (beforeExec != nullptr) {
            beforeExec();
        }
        ExecProgram(argv);
    }
    return child;
}

void ExecProgram(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // No PATH search is made, and a relative argv[0] is looked up from the directory the child has
    // already entered.
    execv(arguments[0], arguments.data());
    _exit(127);
}

int WaitForProgram(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramRun RunProgramThroughPipe(const std::vector<std::string>& argv, const std::string& directory,
                                 void (*beforeExec)()) {
    int ends[2];
    if (pipe(ends) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(ends[1], 1);
        dup2(ends[1], 2);
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        beforeExec();
        ExecProgram(argv);
    }
    // While the parent keeps its own write end open, the read loop would never see the end of the
    // output.
    close(ends[1]);
    ProgramRun run;
    char buffer[4096];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        // An interrupted read returns -1, which becomes an append of 0 bytes.
        run.Output.append(buffer, size_t(std::max<ssize_t>(got, 0)));
    }
    close(ends[0]);
    // Waiting before the pipe is drained could hang, with the child blocked on a full pipe.
    run.Status = WaitForProgram(child);
    return run;
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                      void (*beforeExec)()) {
    std::string outputPath = directory + "/.program-output";
    ProgramRun run;
    run.Status = WaitForProgram(StartProgram(argv, directory, outputPath, beforeExec));
    run.Output = ReadBytes(outputPath);
    unlink(outputPath.c_str());
    return run;
}
