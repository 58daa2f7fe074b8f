// The worker location is set before anything is drawn.
import './pdf/worker';
import { render } from 'preact';
import { Placeholder } from './placeholder';
import './style.css';

const root = document.getElementById('root');
if (root) render(<Placeholder />, root);
