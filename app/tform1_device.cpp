// Command transactions and the parameter and query pages of the window.
#include "app/tform1.h"

void TForm1::BitBtn5Click() {}
void TForm1::BitBtn6Click() {}
void TForm1::BitBtn7Click() {}
void TForm1::BitBtn8Click() {}
void TForm1::BitBtn13Click() {}
void TForm1::BitBtn14Click() {}
void TForm1::RadioButton7Change() {}
void TForm1::RadioButton8Change() {}
void TForm1::fill_loop_pair_selectors() {}
void TForm1::fill_general_selectors() {}
void TForm1::vds_all_cmd_handle(std::uint8_t) {}
void TForm1::send_request(int, std::uint8_t, const std::uint8_t*, std::size_t) {}
void TForm1::Uart_cmd_handle() {}
void TForm1::Timer1Timer() {}
void TForm1::show_device_version() {}
void TForm1::get_dual_loop_param_handle() {}
void TForm1::set_dual_loop_param_handle() {}
void TForm1::get_others_param_handle() {}
void TForm1::set_others_param_handle() {}
void TForm1::get_loop_info_handle() {}
