#include "tests/support/child_process.h"

#include "tests/support/file_bytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const std::vector<std::string>& argv, const std::string& directory,
                   const std::string& outputPath) {
    pid_t child = fork();
    if (child == 0) {
        int input = open("/dev/null", O_RDONLY);
        int output = outputPath.empty()
                         ? open("/dev/null", O_WRONLY)
                         : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, 0);
        dup2(output, 1);
        dup2(output, 2);
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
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
    execv(arguments[0], arguments.data());
    _exit(127);
}

int WaitForProgram(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& directory) {
    std::string outputPath = directory + "/.program-output";
    ProgramRun run;
    run.Status = WaitForProgram(StartProgram(argv, directory, outputPath));
    run.Output = ReadBytes(outputPath);
    unlink(outputPath.c_str());
    return run;
}
