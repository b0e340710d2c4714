"""A program folder of a check's own, for the checks that start the program
as a child: the program takes the folder it runs from as its own, so the
files it keeps beside itself (memory cards, settings.toml, the mods'
state.toml) land there instead of beside the build's program, where later
tests and a player's first run find them. The same files are linked in as
by cmake/TestProgramFolder.cmake."""
import os
import shutil

# The program's files that a run reads from its folder.
PROGRAM_FILES = ("bios", "assets", "overlay_toolchain", os.path.join("mods", "bundled"))


def make_program_folder(program, folder):
    """Hard-links (copies where a link cannot be made) `program` into
    `folder` as brantovex, with links to the files of its real folder that
    exist; answers the new program's path."""
    os.makedirs(os.path.join(folder, "mods"), exist_ok=True)
    exe = os.path.join(folder, "brantovex")
    try:
        os.link(program, exe)
    except OSError:
        shutil.copy2(program, exe)
    from_dir = os.path.dirname(os.path.abspath(program))
    for sub in PROGRAM_FILES:
        if os.path.exists(os.path.join(from_dir, sub)):
            os.symlink(os.path.join(from_dir, sub), os.path.join(folder, sub))
    return exe
