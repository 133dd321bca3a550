// Waveform capture, plot and files of the window.
#include "app/tform1.h"

std::array<QCheckBox*, 8> TForm1::channel_boxes() const {
    return {CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox8, CheckBox9, CheckBox10, CheckBox11};
}

void TForm1::vds_com_receive_handle() {}
void TForm1::ShowData() {}
void TForm1::PreviewData() {}
void TForm1::wave_plot_clear() {}
void TForm1::wave_plot_frame() {}
void TForm1::TrackBar1Change() {}
void TForm1::TrackBar1MouseWheelDown() {}
void TForm1::TrackBar1MouseWheelUp() {}
void TForm1::Image1MouseDown(int, int) {}
void TForm1::Image1MouseUp() {}
void TForm1::BitBtn12Click() {}
void TForm1::BitBtn15Click() {}
void TForm1::Timer2Timer() {}
void TForm1::wave_sel_param_en() {}
void TForm1::wave_sel_param_dis() {}
void TForm1::wave_ch_dev_chg() {}
void TForm1::wave_autosave_write() {}
void TForm1::wave_save_now_write() {}
void TForm1::fill_y_scale_selector() {}
