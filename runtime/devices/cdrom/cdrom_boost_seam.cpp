// Seam of the CD-ROM's post-load boost (a pending delay clamped and reads
// hurried for a while after a state load), which is not in this tree yet:
// a load leaves the drive's timing as the state holds it. Delete this file
// when the boost arrives.
extern "C" {
void cdrom_accelerate_after_savestate(void) {}
}
